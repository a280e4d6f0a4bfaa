#pragma once

#include <string>
#include <string_view>

namespace emulator {

struct TImageFacts
{
    std::string Type; // "image/png", ...; empty when unknown
    int Width = 0;    // 0 when not read from the bytes
    int Height = 0;
};

// The picture type by its signature bytes (PNG, JPEG, GIF, WebP), else by the file name's
// extension. Width and height come from the PNG and GIF headers only.
TImageFacts SniffImage(std::string_view bytes, std::string_view fileName);

} // namespace emulator
