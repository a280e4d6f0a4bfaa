#pragma once

#include "WireText.h"

#include <optional>
#include <string>
#include <string_view>

namespace emulator {

// The entries of an "OAuth ..." Authorization value, values percent-decoded, "realm" left out.
// Empty when the value is not that scheme or an entry is malformed or named twice.
std::optional<TNameValueList> ParseOAuthHeader(std::string_view value);

// The signature base string: method, URL and the parameters encoded and sorted byte-wise by
// name, then value.
std::string SignatureBaseString(std::string_view method, std::string_view url, const TNameValueList& parameters);

} // namespace emulator
