#pragma once

#include <string>
#include <string_view>

namespace platform {

// UTF-8 to the UTF-16 the wide Win32 functions take; throws when `text` is not valid UTF-8.
std::wstring ToWide(const std::string& text);

// UTF-16 from the wide Win32 functions to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string ToUtf8(std::wstring_view text);

} // namespace platform
