#include "Commands.h"

#include "ProcessState.h"

#include <cstring>
#include <iostream>

namespace {

void Usage()
{
    std::cerr << "usage: wrenpost COMMAND [ARGS...]\n"
                 "commands:\n"
                 "  get URL    one GET through the library; the body on stdout\n";
}

} // namespace

int main(int argc, char** argv)
{
    wrenpost::SetLibraryConfig(wrenpost::TLibraryConfig::Posting);
    const auto toStderr = [](const std::string& where, const std::string& what) {
        std::cerr << where << ": " << what << "\n";
    };
    wrenpost::BindLogWriters(toStderr, toStderr);

    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        Usage();
        return 2;
    }
    const std::string command = args.front();
    args.erase(args.begin());
    if (command == "get")
        return RunGet(args);
    std::cerr << "wrenpost: unknown command '" << command << "'\n";
    Usage();
    return 2;
}
