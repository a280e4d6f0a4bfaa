#pragma once

// The command line of wrenpost-feed-emulator.

#include "feedemulator/FeedEmulator.h"

#include <filesystem>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>

namespace feedemulator {

struct TFeedEmulatorOptions
{
    bool Help = false;
    TFeedEmulatorSettings Settings;
    std::filesystem::path Replay;         // a DMDATA capture (NDJSON) for replay and send N
    TReplayPace Pace;                     // of replay
    std::filesystem::path P2pquakeReplay; // P2P objects (a JSON array or one a line) for p2p N
    std::string PrintP2pquake;            // an eventId: print its telegrams in P2P form and end
};

class EUsageError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Throws EUsageError naming the option at fault.
TFeedEmulatorOptions ParseFeedEmulatorOptions(int argc, const char* const* argv);
void PrintFeedEmulatorUsage(std::ostream& out);

} // namespace feedemulator
