#pragma once

// The service's posting limits as one answer's headers tell them: each counting window's size,
// what is left of it and when it starts again.

#include "wrenhttp/HttpClient.h"
#include "wrenpost2/Iso8601.h"

#include <chrono>
#include <cstdint>
#include <optional>

namespace wrenpost {

struct TRateWindow
{
    std::optional<std::int64_t> Limit;
    std::optional<std::int64_t> Remaining;
    std::optional<std::int64_t> Reset; // whole seconds since the epoch
    bool Told() const { return Limit || Remaining || Reset; }
    bool operator==(const TRateWindow&) const = default;
};

struct TRateLimits
{
    TRateWindow Endpoint; // "x-rate-limit-*": the endpoint's window, 15 minutes for posts
    TRateWindow App24h;   // "x-app-limit-24hour-*": the application's day
    TRateWindow User24h;  // "x-user-limit-24hour-*": the user's day
    bool Told() const { return Endpoint.Told() || App24h.Told() || User24h.Told(); }
    // The windows a later answer told of replace what an earlier one said of them.
    void TakeNewer(const TRateLimits& newer);
    bool operator==(const TRateLimits&) const = default;
};

// Names are matched whatever their case; a value that is no whole number is left out.
TRateLimits ReadRateLimits(const THttpHeaders& headers);

// The wait from `now` until a refused post may go again: until the latest reset among the windows
// with nothing left, or, when none says so, the endpoint window's reset. 0 when it has passed, at
// most a day (far beyond any deadline, and safe to add to a clock); nothing without a reset.
std::optional<std::chrono::milliseconds> UntilRateLimitReset(const TRateLimits& limits, TTimePoint now);
std::optional<std::chrono::milliseconds> UntilRateLimitReset(const THttpHeaders& headers, TTimePoint now);

} // namespace wrenpost
