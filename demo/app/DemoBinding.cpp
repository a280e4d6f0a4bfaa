#include "DemoBinding.h"

#include "QtSynchronize.h"
#include "wrenpost2/HostSettings.h"

void BindLibraryToDemo()
{
    wrenpost::SetLibraryConfig(wrenpost::TLibraryConfig::Demo);
    InstallQtSynchronizeHook();
}
