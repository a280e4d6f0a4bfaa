#pragma once

#include "emulator/Emulator.h"

#include <string>
#include <string_view>

namespace emulator {

// A JSON answer of an XRPC method.
TCannedResponse XrpcJson(int status, std::string body);
// {"error":NAME,"message":...}, the shape of every XRPC refusal.
TCannedResponse XrpcError(int status, std::string_view name, std::string_view message);
// The refusal for a status a fault plays on an /xrpc/ path; a 429 carries the rate-limit headers,
// its window resetting within the next second unless the fault's own headers say when.
TCannedResponse XrpcFaultAnswer(int status, const std::vector<std::pair<std::string, std::string>>& headers);

} // namespace emulator
