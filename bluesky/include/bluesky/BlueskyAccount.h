#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace bluesky {

constexpr const char* DefaultService = "https://bsky.social";

// Whose posts and where: the account's service, its handle (or e-mail address) and an app password
// made for this program in the account's settings.
struct TBlueskyAccount
{
    std::string Service = DefaultService; // "https://host[:port]", as ServiceAddress gives it
    std::string Handle;
    std::string AppPassword;
};

// The service's address as the user typed it, in the form requests are built on; an empty text
// is the default service. Nothing for an address the password must not travel to: another scheme
// than https, a path, a query or user information.
std::optional<std::string> ServiceAddress(std::string_view text);

} // namespace bluesky
