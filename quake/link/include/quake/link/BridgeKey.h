#pragma once

// The bridge link's key as both sides' files and commands hold it: 64 hex digits for 32 bytes.

#include <optional>
#include <string>
#include <string_view>

namespace tremlark {

// The 32 key bytes of `text`: exactly 64 hex digits (either case), with blanks and line ends
// around them allowed (a line typed or piped in). Nothing for anything else.
std::optional<std::string> BridgeKeyFromHex(std::string_view text);

// The 64 lower-case hex digits of a 32-byte key.
std::string BridgeKeyToHex(std::string_view key);

} // namespace tremlark
