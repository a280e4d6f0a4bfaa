#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace wrenpost {

// Standard Base64 (RFC 4648), padded, without line breaks.
std::string Base64Encode(std::string_view data);

// Base64 of the URL-safe alphabet (RFC 4648 section 5), padded or not, as the parts of a JSON web
// token are; nothing when the text is not that.
std::optional<std::string> Base64UrlDecode(std::string_view text);

} // namespace wrenpost
