#pragma once

// When to try again after a connection dropped: at once the first time, then after a pause that
// doubles from 1 s up to 60 s, each drawn with jitter so that many clients do not return together.

#include <chrono>
#include <functional>

namespace tremlark::feed {

class TReconnectBackoff
{
public:
    static constexpr std::chrono::milliseconds First{1000};
    static constexpr std::chrono::milliseconds Most{60000};

    // random: a number in [0, 1); tests pass a fixed one.
    explicit TReconnectBackoff(std::function<double()> random = {});

    // The pause before the next try, which grows with every call until Reset.
    std::chrono::milliseconds Next();
    // A connection that held: the next drop is tried again at once.
    void Reset();

private:
    std::function<double()> FRandom;
    int FFailures = 0;
};

} // namespace tremlark::feed
