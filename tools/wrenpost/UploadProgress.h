#pragma once

#include <chrono>
#include <cstdint>

// The progress line of a media upload: bytes sent of the total and the rate since it began.
class TUploadProgress
{
public:
    // Called by the library on its uploading thread, one call at a time.
    void Update(std::uint64_t sent, std::uint64_t total);

private:
    std::chrono::steady_clock::time_point FStart;
};
