#pragma once

#include "MediaUploads.h"
#include "emulator/Emulator.h"

namespace emulator {

// POST /1.1/media/upload.json (simple upload, INIT, APPEND, FINALIZE as multipart commands) and
// GET ?command=STATUS, after the signature check.
TCannedResponse AnswerUploadV1(TMediaUploads& uploads, const TRecordedRequest& request);

} // namespace emulator
