#pragma once

#include "emulator/Emulator.h"

#include <string>

namespace emulator {

// One JSON line (no line break) for the record file:
// {"method","path","query","received_ms","connection","connections_accepted",
//  "headers":[[name,value],...],"body"} with "body_base64" instead of "body"
// when the body is not valid UTF-8.
std::string RecordLine(const TRecordedRequest& request);

} // namespace emulator
