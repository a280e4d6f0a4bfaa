#include "demo/GifFrameCount.h"

#include "demo/GifAnalyzeClassUnit.h"

namespace quillbench {

int32_t GifFrameCount(const QString& path)
{
    TAnimatedGifClass analyzer;
    analyzer.LoadData(path);
    return analyzer.ImageBlockCount();
}

} // namespace quillbench
