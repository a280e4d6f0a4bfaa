#include "AnimatedGifWriter.h"

#include <gif_lib.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

void Check(int result, const char* step)
{
    if (result != GIF_OK)
        throw std::runtime_error(std::string("giflib: ") + step + " failed");
}

struct TMapDeleter
{
    void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};

// Closes the file however the writing ends; the normal end closes it itself to see the result.
struct TEncoderDeleter
{
    void operator()(GifFileType* gif) const
    {
        int error = 0;
        EGifCloseFile(gif, &error);
    }
};

} // namespace

void WriteAnimatedGif(const std::string& path, int width, int height, int frames)
{
    std::unique_ptr<ColorMapObject, TMapDeleter> palette(GifMakeMapObject(256, nullptr));
    if (!palette)
        throw std::runtime_error("giflib: no palette");
    for (int i = 0; i < 256; ++i)
        palette->Colors[i] = GifColorType{static_cast<GifByteType>(i), static_cast<GifByteType>(255 - i),
                                          static_cast<GifByteType>((i * 7) & 0xFF)};

    int error = 0;
    std::unique_ptr<GifFileType, TEncoderDeleter> gif(EGifOpenFileName(path.c_str(), false, &error));
    if (!gif)
        throw std::runtime_error("giflib: cannot create " + path);
    EGifSetGifVersion(gif.get(), true);
    Check(EGifPutScreenDesc(gif.get(), width, height, 8, 0, palette.get()), "screen descriptor");

    Check(EGifPutExtensionLeader(gif.get(), APPLICATION_EXT_FUNC_CODE), "loop extension");
    Check(EGifPutExtensionBlock(gif.get(), 11, "NETSCAPE2.0"), "loop extension");
    const GifByteType loop[3] = {1, 0, 0};
    Check(EGifPutExtensionBlock(gif.get(), 3, loop), "loop extension");
    Check(EGifPutExtensionTrailer(gif.get()), "loop extension");

    std::vector<GifPixelType> line(static_cast<size_t>(width));
    uint32_t noise = 12345;
    for (int frame = 0; frame < frames; ++frame) {
        GraphicsControlBlock control{};
        control.DisposalMode = DISPOSE_DO_NOT;
        control.DelayTime = 4;
        control.TransparentColor = NO_TRANSPARENT_COLOR;
        GifByteType extension[4];
        const size_t length = EGifGCBToExtension(&control, extension);
        Check(EGifPutExtension(gif.get(), GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension),
              "control extension");
        Check(EGifPutImageDesc(gif.get(), 0, 0, width, height, false, nullptr), "image descriptor");
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // Moving bands with some noise: compressible, but not trivially.
                noise = noise * 1664525u + 1013904223u;
                const int band = ((x + frame * 3) / 8 + y / 8) * 7;
                line[static_cast<size_t>(x)] =
                    static_cast<GifPixelType>((band + ((noise >> 28) == 0 ? noise >> 20 : 0)) & 0xFF);
            }
            Check(EGifPutLine(gif.get(), line.data(), width), "image line");
        }
    }
    GifFileType* done = gif.release();
    if (EGifCloseFile(done, &error) != GIF_OK)
        throw std::runtime_error("giflib: cannot finish " + path);
}
