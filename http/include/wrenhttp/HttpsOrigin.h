#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace wrenpost {

// A server's address as a user typed it ("server.example", "https://server.example/") in the form
// requests are built on: "https://host[:port]" in lower case, without a trailing slash. Nothing
// for anything else: another scheme (credentials must not travel in the clear), a path, a query,
// user information, or characters a host cannot hold.
std::optional<std::string> HttpsOrigin(std::string_view text);

} // namespace wrenpost
