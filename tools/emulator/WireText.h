#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace emulator {

using TNameValueList = std::vector<std::pair<std::string, std::string>>;

// "%41" becomes "A"; with plusIsSpace (form and query texts) "+" becomes a blank. A "%" without
// two hexadecimal digits is kept as it is.
std::string PercentDecode(std::string_view text, bool plusIsSpace);

// "a=1&b=2" split at "&" and the first "=", names and values form-decoded; empty pieces are skipped.
TNameValueList ParseFormText(std::string_view text);

// The first value of that name, or nullptr.
const std::string* FindValue(const TNameValueList& list, std::string_view name);

// Unreserved characters (letters, digits, "-", ".", "_", "~") kept, every other byte as "%XX".
std::string PercentEncode(std::string_view text);

std::string HtmlEscape(std::string_view text);

// Whether text begins with prefix, ignoring ASCII letter case (header schemes and media types).
bool StartsWithNoCase(std::string_view text, std::string_view prefix);

// Characters as Unicode code points: the bytes of UTF-8 text that do not continue a sequence.
std::size_t CodePointCount(std::string_view utf8);

// The value of the first header of that name (case-insensitive), or nullptr.
const std::string* FindHeader(const TNameValueList& headers, std::string_view name);

} // namespace emulator
