#include "GifFixture.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

GifFixture& GifFixture::Header(uint16_t width, uint16_t height, uint8_t packed, const std::string& signature)
{
    FBytes.insert(FBytes.end(), signature.begin(), signature.end());
    Put16(width);
    Put16(height);
    FBytes.push_back(packed);
    FBytes.push_back(0);
    FBytes.push_back(0);
    return *this;
}

GifFixture& GifFixture::ColorTable(uint32_t bytes, uint8_t first)
{
    for (uint32_t i = 0; i < bytes; ++i)
        FBytes.push_back(static_cast<uint8_t>(first + i));
    return *this;
}

GifFixture& GifFixture::Netscape(uint16_t loops)
{
    Raw({0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 0x03, 0x01});
    Put16(loops);
    FBytes.push_back(0);
    return *this;
}

GifFixture& GifFixture::ControlExtension(uint8_t packed, uint16_t delay, uint8_t transparentIndex)
{
    Raw({0x21, 0xF9, 0x04, packed});
    Put16(delay);
    Raw({transparentIndex, 0x00});
    return *this;
}

GifFixture& GifFixture::Image(uint16_t left, uint16_t top, uint8_t packed)
{
    FBytes.push_back(0x2C);
    Put16(left);
    Put16(top);
    Put16(1);
    Put16(1);
    FBytes.push_back(packed);
    if (packed & 0x80)
        ColorTable(3u << ((packed & 0x07) + 1), 1);
    // Minimum code size 2: clear code, index 0, end code.
    Raw({0x02, 0x02, 0x44, 0x01, 0x00});
    return *this;
}

GifFixture& GifFixture::Comment(const std::string& text)
{
    Raw({0x21, 0xFE});
    SubBlocks(text);
    return *this;
}

GifFixture& GifFixture::PlainText(const std::string& text)
{
    Raw({0x21, 0x01, 0x0C});
    Put16(0);
    Put16(0);
    Put16(16);
    Put16(8);
    Raw({8, 8, 1, 0});
    SubBlocks(text);
    return *this;
}

GifFixture& GifFixture::Trailer()
{
    FBytes.push_back(0x3B);
    return *this;
}

GifFixture& GifFixture::Raw(const std::vector<uint8_t>& bytes)
{
    FBytes.insert(FBytes.end(), bytes.begin(), bytes.end());
    return *this;
}

std::filesystem::path GifFixture::WriteTo(const std::filesystem::path& path) const
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(FBytes.data()), static_cast<std::streamsize>(FBytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
    return path;
}

GifFixture GifFixture::Animation(int frames)
{
    GifFixture gif;
    gif.Header(1, 1, 0x80).ColorTable(6).Netscape(0);
    for (int i = 0; i < frames; ++i)
        gif.ControlExtension(0x04, 10, 0).Image(0, 0);
    gif.Trailer();
    return gif;
}

void GifFixture::Put16(uint16_t value)
{
    FBytes.push_back(static_cast<uint8_t>(value & 0xFF));
    FBytes.push_back(static_cast<uint8_t>(value >> 8));
}

void GifFixture::SubBlocks(const std::string& data)
{
    for (size_t at = 0; at < data.size(); at += 255) {
        const std::string part = data.substr(at, 255);
        FBytes.push_back(static_cast<uint8_t>(part.size()));
        FBytes.insert(FBytes.end(), part.begin(), part.end());
    }
    FBytes.push_back(0);
}

std::vector<uint8_t> ReadAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
