#pragma once

#include <string>

namespace seismoorbridge {

// The system's text for an error code (GetLastError, WSAGetLastError), in UTF-8, with the code.
std::string SystemText(unsigned long error);

} // namespace seismoorbridge
