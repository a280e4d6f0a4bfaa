#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace testsupport {

// Polls for a state that something else reaches on its own (a server, a worker thread); false once
// the limit has passed.
inline bool WaitUntil(const std::function<bool()>& reached, std::chrono::seconds limit = std::chrono::seconds(60))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!reached()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace testsupport
