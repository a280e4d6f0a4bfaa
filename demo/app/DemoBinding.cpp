#include "DemoBinding.h"

#include "QtSynchronize.h"
#include "wrenpost2/ProcessState.h"

void BindLibraryToDemo()
{
    wrenpost::SetLibraryConfig(wrenpost::TLibraryConfig::Demo);
    InstallQtSynchronizeHook();
}
