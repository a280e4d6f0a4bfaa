#pragma once

#include <string>

namespace platform {

// UTF-8 to the UTF-16 the wide Win32 functions take.
std::wstring ToWide(const std::string& text);

} // namespace platform
