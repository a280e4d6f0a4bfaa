#pragma once

#include "wrenhttp/KeepWarm.h"

#include <chrono>

namespace tremlark {

// How the destinations beyond X stay ready between warnings, so that the first one after a quiet
// spell pays neither for new handshakes nor for a session's renewal.
struct TWarmSettings
{
    // A connection to the network's host kept open and ready; off with KeepConnectionWarm=0.
    wrenpost::TKeepWarmSettings KeepWarm{true};
    // Bluesky's access token is renewed this long before it expires, while no post is waiting.
    std::chrono::seconds RenewAhead{300};
    // The least time between two such renewals, and the wait after one that failed.
    std::chrono::seconds RenewGap{60};
};

} // namespace tremlark
