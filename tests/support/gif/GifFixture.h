#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// Builds GIF byte streams block by block for the analyser's tests.
class GifFixture
{
public:
    GifFixture& Header(uint16_t width, uint16_t height, uint8_t packed, const std::string& signature = "GIF89a");
    GifFixture& ColorTable(uint32_t bytes, uint8_t first = 0);
    GifFixture& Netscape(uint16_t loops);
    GifFixture& ControlExtension(uint8_t packed, uint16_t delay, uint8_t transparentIndex);
    // A 1x1 image whose data is one valid LZW sub-block; packed may ask for a local colour table.
    GifFixture& Image(uint16_t left, uint16_t top, uint8_t packed = 0);
    GifFixture& Comment(const std::string& text);
    GifFixture& PlainText(const std::string& text);
    GifFixture& Trailer();
    GifFixture& Raw(const std::vector<uint8_t>& bytes);

    const std::vector<uint8_t>& Bytes() const { return FBytes; }
    std::filesystem::path WriteTo(const std::filesystem::path& path) const;

    // Header, NETSCAPE2.0 loop, then frames times (control extension + image), then the trailer.
    static GifFixture Animation(int frames);

private:
    void Put16(uint16_t value);
    void SubBlocks(const std::string& data);

    std::vector<uint8_t> FBytes;
};

std::vector<uint8_t> ReadAll(const std::filesystem::path& path);
