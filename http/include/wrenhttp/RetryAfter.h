#pragma once

#include "wrenhttp/HttpClient.h"

#include <chrono>
#include <optional>

namespace wrenpost {

// The wait from `now` that an answer's Retry-After header asks for: a number of seconds, or an
// HTTP date (the preferred form and the two older ones every reader must take). 0 when the date
// has passed, at most a day (far beyond any deadline, and safe to add to a clock); nothing
// without the header or with a value of neither form.
std::optional<std::chrono::milliseconds> RetryAfterWait(const THttpHeaders& headers,
                                                        std::chrono::system_clock::time_point now);

} // namespace wrenpost
