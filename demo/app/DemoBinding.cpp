/*
 * Forwards the one binding step to the Qt synchronize hook's installer.
 */
#include "DemoBinding.h"

#include "common/QtSynchronize.h"

namespace quillbench::app {

void BindLibraryToDemo()
{
    InstallQtSynchronizeHook();
}

} // namespace quillbench::app
