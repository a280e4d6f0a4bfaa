/*
 * Turns a list of telegrams into the pause before each, index for index.
 */
#include "ReplayDelays.h"

#include <algorithm>

namespace feedemulator {

std::vector<std::chrono::milliseconds> ReplayDelays(const std::vector<TDmdataTelegram>& telegrams,
                                                    const TReplayPace& pace)
{
    std::vector<std::chrono::milliseconds> delays;
    for (std::size_t i = 0; i < telegrams.size(); ++i) {
        if (i == 0) {
            delays.emplace_back(0);
        } else if (pace.Kind == TReplayPace::TKind::Fixed) {
            delays.push_back(pace.Pause);
        } else {
            // Captures at 1000, 9000 and 8500 ms with a LongestGap of 5000 give 0, 5000 and 0:
            // long gaps are cut, backward steps become none.
            const long long gap = telegrams[i].CapturedMs - telegrams[i - 1].CapturedMs;
            delays.emplace_back(std::clamp<long long>(gap, 0, pace.LongestGap.count()));
        }
    }
    return delays;
}

} // namespace feedemulator
