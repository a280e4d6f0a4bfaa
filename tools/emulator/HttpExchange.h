#pragma once

#include "emulator/Emulator.h"

#include <httplib.h>

namespace emulator {

// Run before routing: stops the server library from consuming a multipart body into form
// fields, so the raw bytes reach the handler. ToRecordedRequest undoes the change.
void KeepMultipartBodyRaw(const httplib::Request& request);

// The request as the client sent it, without the entries the server library adds itself.
TRecordedRequest ToRecordedRequest(const httplib::Request& request);

void WriteAnswer(const TCannedResponse& answer, httplib::Response& response);

} // namespace emulator
