#pragma once

// The commands wrenpost-feed-emulator reads on standard input, one a line, done in order.

#include "feedemulator/FeedEmulator.h"

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

namespace feedemulator {

// P2P objects from a file: a JSON array, or one JSON text a line. Throws std::runtime_error.
std::vector<std::string> LoadP2pquakeObjects(const std::filesystem::path& file);

class TFeedEmulatorCommands
{
public:
    TFeedEmulatorCommands(TFeedEmulator& emulator, std::vector<TDmdataTelegram> replay, TReplayPace pace,
                          std::vector<std::string> p2pquake, const std::atomic<bool>& stopping);

    // Does one command; returns the error text for a line it cannot do, empty when done.
    std::string Run(const std::string& line);

private:
    TFeedEmulator& FEmulator;
    std::vector<TDmdataTelegram> FReplay;
    TReplayPace FPace;
    std::vector<std::string> FP2pquake;
    const std::atomic<bool>& FStopping;
};

} // namespace feedemulator
