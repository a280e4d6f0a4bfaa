#include "DemoBinding.h"

#include "common/QtSynchronize.h"

void BindLibraryToDemo()
{
    InstallQtSynchronizeHook();
}
