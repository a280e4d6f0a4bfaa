#pragma once

// When a session's access token stops being good, as the token itself says: the service's tokens
// are JSON web tokens whose "exp" names that second. The token is read, never checked: only the
// service can tell whether it is still good.

#include <chrono>
#include <optional>
#include <string>

namespace bluesky {

// Nothing when the token is not a JSON web token, or says no expiry.
std::optional<std::chrono::system_clock::time_point> TokenExpiry(const std::string& jwt);

} // namespace bluesky
