#pragma once

#include <string>

namespace platform {

// The system's own text for a GetLastError() code, in UTF-8, followed by the code itself.
std::string SystemMessage(unsigned long error);

} // namespace platform
