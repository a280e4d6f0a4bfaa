#include "DemoBinding.h"

#include "QtSynchronize.h"

void BindLibraryToDemo()
{
    InstallQtSynchronizeHook();
}
