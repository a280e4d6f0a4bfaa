#pragma once

#include <chrono>
#include <cstddef>

namespace emulator {

// When a request body may have delivered its first n bytes: never before its start plus n over
// the rate, so the body as a whole keeps to the rate whatever sizes its pieces arrive in.
class TBodyPace
{
public:
    explicit TBodyPace(std::size_t bytesPerSecond)
        : FBytesPerSecond(bytesPerSecond), FStart(std::chrono::steady_clock::now())
    {}

    std::chrono::steady_clock::time_point Due(std::size_t received) const
    {
        if (FBytesPerSecond == 0)
            return FStart;
        const std::chrono::duration<double> delay(static_cast<double>(received) / static_cast<double>(FBytesPerSecond));
        return FStart + std::chrono::duration_cast<std::chrono::steady_clock::duration>(delay);
    }

private:
    std::size_t FBytesPerSecond; // 0: unlimited
    std::chrono::steady_clock::time_point FStart;
};

} // namespace emulator
