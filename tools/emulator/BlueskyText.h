#pragma once

#include <cstddef>
#include <string_view>

namespace emulator {

// Grapheme clusters of the UTF-8 text, as the service counts a post's length.
std::size_t GraphemeCount(std::string_view utf8);

// Whether a byte offset falls between two UTF-8 sequences (or at either end of the text).
bool IsUtf8Boundary(std::string_view utf8, std::size_t offset);

// An RFC 3339 date and time with its zone, as the record's datetime fields take it:
// "2026-12-17T21:05:27.123Z", "2026-12-18T06:05:27+09:00".
bool IsDateTime(std::string_view text);

} // namespace emulator
