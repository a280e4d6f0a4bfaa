#include "Commands.h"

#include "wrenpost2/ProcessState.h"

#include <iostream>
#include <map>

namespace {

int Usage()
{
    std::cerr << "usage: wrenpost [--tokens DIR] COMMAND [ARGS...]\n"
                 "commands:\n"
                 "  init [options]   store credentials and settings in the token documents (init --help)\n"
                 "  authorize1       OAuth 1.0a: prints the page to open, reads the PIN\n"
                 "  authorize2       OAuth 2.0: prints the page to open, reads the redirected address\n"
                 "  post TEXT [--media FILE] [--animated-gif] [--async-upload] [--media-api v1.1|v2] [--retry N]\n"
                 "                   post a tweet; the service's answer on stdout\n"
                 "  me               which account the OAuth 2.0 tokens belong to\n"
                 "  get URL          one GET through the library; the body on stdout\n"
                 "The token documents v1_Tokens.json and v2_Tokens.json live in DIR (default: here).\n";
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    wrenpost::SetLibraryConfig(wrenpost::TLibraryConfig::Posting);
    const auto toStderr = [](const std::string& where, const std::string& what) {
        std::cerr << where << ": " << what << "\n";
    };
    wrenpost::BindLogWriters(toStderr, toStderr);

    TCommandLine line{".", {argv + 1, argv + argc}};
    if (line.Args.size() >= 2 && line.Args[0] == "--tokens") {
        line.TokenFolder = line.Args[1];
        line.Args.erase(line.Args.begin(), line.Args.begin() + 2);
    }
    if (line.Args.empty())
        return Usage();
    const std::string command = line.Args.front();
    line.Args.erase(line.Args.begin());

    static const std::map<std::string, int (*)(const TCommandLine&)> commands = {{"init", RunInit},
                                                                                 {"authorize1", RunAuthorize1},
                                                                                 {"authorize2", RunAuthorize2},
                                                                                 {"post", RunPost},
                                                                                 {"me", RunMe},
                                                                                 {"get", RunGet}};
    const auto found = commands.find(command);
    if (found == commands.end()) {
        std::cerr << "wrenpost: unknown command '" << command << "'\n";
        return Usage();
    }
    return found->second(line);
}
