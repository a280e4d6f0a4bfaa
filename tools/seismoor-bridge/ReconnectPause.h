#pragma once

#include <algorithm>
#include <chrono>

namespace seismoorbridge {

// How long the link waits before its next try: at once after a link that worked drops, then
// after each failed try 1 s, doubling up to 60 s.
class TReconnectPause
{
public:
    static constexpr std::chrono::milliseconds First{1000};
    static constexpr std::chrono::milliseconds Longest{60000};

    std::chrono::milliseconds AfterDrop()
    {
        FNext = First;
        return std::chrono::milliseconds(0);
    }
    std::chrono::milliseconds AfterFailure()
    {
        const std::chrono::milliseconds pause = FNext;
        FNext = std::min(FNext * 2, Longest);
        return pause;
    }

private:
    std::chrono::milliseconds FNext = First;
};

} // namespace seismoorbridge
