#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace misskey {

// Where to post and with which access token (made in the server's settings, under API).
struct TMisskeyAccount
{
    std::string Server; // "https://host[:port]", as ServerAddress gives it
    std::string Token;
};

// The server's address as the user typed it ("misskey.example", "https://misskey.example/") in the
// form requests are built on: "https://host[:port]" in lower case, without a trailing slash.
// Nothing for anything else: another scheme (the token must not travel in the clear), a path,
// a query, user information, or characters a host cannot hold.
std::optional<std::string> ServerAddress(std::string_view text);

} // namespace misskey
