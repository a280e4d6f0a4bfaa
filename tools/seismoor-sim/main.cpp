// Stand-in for the receiver program: reads commands from stdin and keeps the shared block open
// until the input ends.
#include "SeismoorSim.h"
#include "quake/link/ProgramNames.h"

#include <cstring>
#include <iostream>

namespace {

constexpr const char* UsageText = "usage: seismoor-sim [--test] [--app-dir DIR]\n"
                                  "commands on stdin, one a line: add RECORD | data | clear | areacode N |\n"
                                  "  conditions MAG SHINDO FLAGS | show | close | image N | sleep MS\n";

int Usage()
{
    std::cerr << UsageText;
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    bool test = false;
    std::filesystem::path appDir = ".";
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::cout << UsageText; // asked for: the result, not an error
            return 0;
        }
        if (std::strcmp(argv[i], "--test") == 0)
            test = true;
        else if (std::strcmp(argv[i], "--app-dir") == 0 && i + 1 < argc)
            appDir = argv[++i];
        else
            return Usage();
    }

    try {
        tremlark::TMMFileStringList list(!test, test);
        platform::TPeerMessageSender sender(tremlark::PeerChannel());
        seismoorsim::TSeismoorSim(list, sender, appDir, std::cerr).Run(std::cin);
    } catch (const std::exception& e) {
        std::cerr << "seismoor-sim: " << e.what() << std::endl;
        return 1;
    }
    return 0;
}
