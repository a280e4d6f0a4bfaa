#pragma once

#include <QString>

#include <cstdint>

namespace quillbench {

// Number of image blocks of the GIF at path; 0 for a missing file. Decides whether a file is
// posted as an animated GIF.
int32_t GifFrameCount(const QString& path);

} // namespace quillbench
