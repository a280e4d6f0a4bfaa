#pragma once

#include <string>
#include <string_view>

namespace seismoorbridge {

// The receiver's UTF-16 text as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

} // namespace seismoorbridge
