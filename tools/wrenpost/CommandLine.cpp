#include "CommandLine.h"

#include "Commands.h"
#include "ExitCodes.h"
#include "Usage.h"

#include <algorithm>
#include <iostream>
#include <map>

namespace {

const std::map<std::string, int (*)(const TCommandLine&)> CommandTable = {
    {"init", RunInit}, {"authorize1", RunAuthorize1}, {"authorize2", RunAuthorize2}, {"post", RunPost}, {"me", RunMe},
    {"get", RunGet}};

bool IsHelp(const std::string& arg)
{
    return arg == "--help" || arg == "-h";
}

} // namespace

int RunCommandLine(const std::vector<std::string>& args)
{
    TCommandLine line{".", {}};
    std::size_t next = 0;
    for (; next < args.size() && args[next].size() > 1 && args[next][0] == '-'; ++next) {
        const std::string& option = args[next];
        if (IsHelp(option)) {
            PrintUsage(std::cout, "");
            return ExitResult;
        }
        if (option == "--version") {
            std::cout << "wrenpost " << WRENPOST_VERSION << "\n";
            return ExitResult;
        }
        if (option == "--tokens" && next + 1 < args.size()) {
            line.TokenFolder = args[++next];
            continue;
        }
        if (option == "--tokens")
            std::cerr << "wrenpost: --tokens needs a folder\n";
        else
            std::cerr << "wrenpost: unknown option '" << option << "'\n";
        return UsageError("");
    }
    if (next == args.size())
        return UsageError("");

    const std::string& command = args[next];
    const auto found = CommandTable.find(command);
    if (found == CommandTable.end()) {
        std::cerr << "wrenpost: unknown command '" << command << "'\n";
        return UsageError("");
    }
    line.Args.assign(args.begin() + static_cast<std::ptrdiff_t>(next) + 1, args.end());
    if (std::any_of(line.Args.begin(), line.Args.end(), IsHelp)) {
        PrintUsage(std::cout, command);
        return ExitResult;
    }
    return found->second(line);
}
