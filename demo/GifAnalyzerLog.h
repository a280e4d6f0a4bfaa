#pragma once

namespace quillbench {

// Reports the exception being handled to the analyser's log queue, prefixed with the place.
void LogGifAnalyzerFailure(const char* place);

} // namespace quillbench
