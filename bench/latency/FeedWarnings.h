#pragma once

// What the feed mode sends, one message per measured warning: real DMDATA telegrams, and P2P's
// documented early warning made into the reports of an earthquake of this run's own.

#include "feedemulator/FeedEmulator.h"

#include <cstddef>
#include <string>
#include <vector>

namespace latencybench {

// The first `count` telegrams of the shared capture of real ones, in the order they were caught.
// Throws std::runtime_error when the capture cannot be read or holds fewer.
std::vector<feedemulator::TDmdataTelegram> DmdataWarnings(std::size_t count);

class TP2pquakeWarnings
{
public:
    // Reads the documented example; throws std::runtime_error when it cannot be read.
    TP2pquakeWarnings();

    // The next report, on one line: an id of its own, an eventId of this run, the serial counting
    // from 1 (so that no two texts are alike and none is older than the last), the time of now.
    std::string Next();

private:
    std::string FExample;
    std::string FEventId;
    int FSerial = 0;
};

} // namespace latencybench
