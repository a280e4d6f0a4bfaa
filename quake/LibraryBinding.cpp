#include "quake/LibraryBinding.h"

#include "common/QtSynchronize.h"
#include "quake/TremlarkCommonUnit.h"
#include "wrenpost2/HostSettings.h"
#include "wrenpost2/LogSink.h"

namespace tremlark {

void BindLibraryToProgram()
{
    InstallQtSynchronizeHook();
}

wrenpost::THostSettings ProgramHostSettings()
{
    return wrenpost::PostingHostSettings(
        [](const std::string& where, const std::string& what) {
            WriteErrorLog(QString::fromStdString(where), QString::fromStdString(what));
        },
        [](const std::string& where, const std::string& what) {
            WriteInfoLog(QString::fromStdString(where), QString::fromStdString(what));
        });
}

} // namespace tremlark
