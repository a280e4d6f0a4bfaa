#pragma once

// One earthquake of a DMDATA capture in P2P地震情報's form (code 556), for a P2P replay of the same
// series: what the agency issued, not a computed prediction.

#include "feedemulator/FeedEmulator.h"

#include <string>
#include <vector>

namespace feedemulator {

// The warnings and the cancellation of the earthquake eventId, oldest first, one JSON object text
// each. Areas are the regions under a warning; their "pref" is the prefecture in the area's name
// when the telegram's warned prefectures hold it, empty otherwise (Hokkaido's names have none).
// Throws std::runtime_error for a telegram that cannot be read.
std::vector<std::string> CaptureToP2pquake(const std::vector<TDmdataTelegram>& telegrams, const std::string& eventId);

} // namespace feedemulator
