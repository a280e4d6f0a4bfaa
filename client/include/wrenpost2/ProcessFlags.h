#pragma once

#include <atomic>
#include <cstdint>

namespace wrenpost {

// Process-wide state shared by every client object.
extern std::atomic<bool> Terminating;      // set by a closing host; every wait ends early
extern std::atomic<bool> IsPosting;        // raised while a PostTweet worker runs (posting configuration)
extern std::atomic<int64_t> InFlightCount; // parallel APPEND bookkeeping
extern std::atomic<int64_t> FailedCount;

} // namespace wrenpost
