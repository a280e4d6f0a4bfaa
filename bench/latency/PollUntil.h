#pragma once

#include <chrono>
#include <thread>

namespace latencybench {

// Polls until `done` holds or the limit passes; what `done` said last.
template <typename TCondition> bool PollUntil(TCondition done, std::chrono::steady_clock::duration limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace latencybench
