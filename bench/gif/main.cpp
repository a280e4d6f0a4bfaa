// Times our image-block count of a large animated GIF against giflib's DGifSlurp on the same
// file in the same run. Ours walks the block structure only; giflib decodes every picture.
#include "AnimatedGifWriter.h"
#include "demo/GifFrameCount.h"

#include <QTemporaryDir>

#include <gif_lib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <vector>

namespace {

constexpr int Width = 640;
constexpr int Height = 480;
constexpr int Frames = 300;
constexpr int Rounds = 7;

int GiflibImageCount(const std::string& path)
{
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (!gif)
        return -1;
    const int count = DGifSlurp(gif) == GIF_OK ? gif->ImageCount : -1;
    DGifCloseFile(gif, &error);
    return count;
}

struct Timing
{
    double bestMs;
    double medianMs;
    int count;
};

Timing Measure(const std::function<int()>& run)
{
    std::vector<double> ms;
    int count = 0;
    for (int i = 0; i < Rounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        count = run();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    return {ms.front(), ms[ms.size() / 2], count};
}

} // namespace

int main()
{
    try {
        QTemporaryDir folder;
        if (!folder.isValid())
            throw std::runtime_error("no temporary folder");
        const std::string path = folder.filePath("bench.gif").toStdString();
        WriteAnimatedGif(path, Width, Height, Frames);
        std::printf("file: %d frames of %dx%d, %.1f MiB\n", Frames, Width, Height,
                    static_cast<double>(std::filesystem::file_size(path)) / 1048576.0);

        const QString qpath = QString::fromStdString(path);
        // One untimed pass each so both start from a warm page cache.
        quillbench::GifFrameCount(qpath);
        GiflibImageCount(path);
        const Timing ours = Measure([&] { return quillbench::GifFrameCount(qpath); });
        const Timing giflib = Measure([&] { return GiflibImageCount(path); });

        std::printf("ours   GifFrameCount: %d images, best %.2f ms, median %.2f ms\n", ours.count, ours.bestMs,
                    ours.medianMs);
        std::printf("giflib DGifSlurp:     %d images, best %.2f ms, median %.2f ms\n", giflib.count, giflib.bestMs,
                    giflib.medianMs);
        std::printf("ratio ours/giflib (median): %.4f (goal: at most 0.5)\n", ours.medianMs / giflib.medianMs);
        return ours.count == Frames && giflib.count == Frames ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_gif_count: %s\n", e.what());
        return 1;
    }
}
