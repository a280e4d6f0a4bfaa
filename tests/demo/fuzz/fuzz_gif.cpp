// libFuzzer entry: any bytes are walked as a GIF, described block by block and written back.
#include "demo/GifAnalyzeClassUnit.h"
#include "wrenpost2/LogList.h"

#include <cstddef>
#include <cstdint>

using namespace quillbench;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static wrenpost::TLogList log;
    SetGifAnalyzerLogList(&log);

    TAnimatedGifClass gif;
    gif.LoadBytes(TAnimatedGifClass::Bytes(data, data + size));
    for (int32_t i = 0; i < gif.BlockCount(); ++i)
        (void)gif.GetItemInfo(gif.GetBlockListRec(i)).size();
    if (gif.EncodeNow()) {
        // The written stream must walk again without trouble.
        TAnimatedGifClass again;
        again.LoadBytes(gif.Stream());
        (void)again.ImageBlockCount();
    }
    log.TakeAll();
    return 0;
}
