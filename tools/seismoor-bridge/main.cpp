// seismoor-bridge.exe: beside the receiver on Windows, it is Tremlark to the receiver and hands
// what the receiver gives to the engine elsewhere, over the bridge link.
#include "BridgeProgram.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>

#include <fcntl.h>
#include <io.h>

namespace {

constexpr const char* UsageText =
    "usage: seismoor-bridge.exe            forward the receiver to the engine\n"
    "       seismoor-bridge.exe --key -    store the link's key: 64 hex digits on standard input\n"
    "       seismoor-bridge.exe --help\n"
    "Beside the program: seismoor-bridge.ini ([Link] Engine=HOST:PORT, default 127.0.0.1:47610),\n"
    "seismoor-bridge.key (the key, protected for this user), seismoor-bridge.log, UpImages\\.\n";

} // namespace

int main(int argc, char** argv)
{
    using namespace seismoorbridge;
    try {
        if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
            std::fputs(UsageText, stdout); // asked for: the result, not an error
            return exit_code::Done;
        }
        if (argc == 3 && std::strcmp(argv[1], "--key") == 0 && std::strcmp(argv[2], "-") == 0) {
            _setmode(_fileno(stdin), _O_BINARY);
            return StoreKey(ProgramFolder(), std::cin);
        }
        if (argc != 1) {
            std::fputs(UsageText, stderr);
            return exit_code::Usage;
        }
        return RunBridge(ProgramFolder());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "seismoor-bridge: %s\n", e.what());
        return exit_code::Failed;
    }
}
