#pragma once

#include <string>
#include <string_view>

namespace wrenpost {

// Standard Base64 (RFC 4648), padded, without line breaks.
std::string Base64Encode(std::string_view data);

} // namespace wrenpost
