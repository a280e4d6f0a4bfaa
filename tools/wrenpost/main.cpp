#include "CommandLine.h"
#include "StatusLine.h"

#include "wrenpost2/HostSettings.h"
#include "wrenpost2/LogSink.h"

int main(int argc, char** argv)
{
    wrenpost::SetLibraryConfig(wrenpost::TLibraryConfig::Posting);
    const auto toStderr = [](const std::string& where, const std::string& what) {
        statusline::WriteLine(where + ": " + what);
    };
    wrenpost::BindLogWriters(toStderr, toStderr);

    return RunCommandLine({argv + 1, argv + argc});
}
