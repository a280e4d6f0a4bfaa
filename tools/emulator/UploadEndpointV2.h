#pragma once

#include "MediaUploads.h"
#include "emulator/Emulator.h"

namespace emulator {

// The v2 media endpoints on the API host, after the signature check:
//   POST /2/media/upload                      simple upload (media, media_category)
//   GET  /2/media/upload?command=STATUS&media_id=ID
//   POST /2/media/upload/initialize           JSON {media_type, total_bytes, media_category}
//   POST /2/media/upload/ID/append            multipart (segment_index, media)
//   POST /2/media/upload/ID/finalize          no body
TCannedResponse AnswerUploadV2(TMediaUploads& uploads, const TRecordedRequest& request);

} // namespace emulator
