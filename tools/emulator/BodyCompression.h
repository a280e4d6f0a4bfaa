#pragma once

#include "emulator/Emulator.h"

#include <string>

namespace emulator {

// The body as it goes on the wire for the given Content-Encoding; Identity returns it unchanged.
std::string EncodeBody(const std::string& body, TBodyEncoding encoding);

// The Content-Encoding value for an encoding; empty for Identity.
std::string ContentEncodingName(TBodyEncoding encoding);

} // namespace emulator
