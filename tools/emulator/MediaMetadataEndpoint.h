#pragma once

#include "MediaUploads.h"
#include "emulator/Emulator.h"

namespace emulator {

// POST /2/media/metadata after the authorisation check: JSON
// {"id":"MEDIA_ID","metadata":{"alt_text":{"text":"..."}}} sets an upload's alt text.
TCannedResponse AnswerMediaMetadata(TMediaUploads& uploads, const TRecordedRequest& request);

} // namespace emulator
