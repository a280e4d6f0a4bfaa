#pragma once

// When each telegram of a replay goes out.

#include "feedemulator/FeedEmulator.h"

#include <chrono>
#include <vector>

namespace feedemulator {

// The pause before each telegram (the first one's is 0): the fixed pause, or the gap between the
// capture times clamped to 0..LongestGap.
std::vector<std::chrono::milliseconds> ReplayDelays(const std::vector<TDmdataTelegram>& telegrams,
                                                    const TReplayPace& pace);

} // namespace feedemulator
