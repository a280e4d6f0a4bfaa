#pragma once

#include "platform/PeerChannel.h"

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Reads one peer line `MSG WPARAM LPARAM` (its line break already taken off): three unsigned
// numbers in decimal or 0x hex, separated by blanks. On failure answers nothing and puts a short
// reason into `reason`, quoting at most a short, printable excerpt of the line.
std::optional<TPeerMessage> ParsePeerLine(std::string_view line, std::string& reason);

// At most `limit` characters of `text`, anything unprintable shown as "?", for log lines.
std::string PrintableExcerpt(std::string_view text, std::size_t limit = 40);

} // namespace platform
