#include "PngWriter.h"

#include <zlib.h>

#include <fstream>
#include <stdexcept>

namespace seismoorsim {
namespace {

void PutBigEndian(std::string& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

void PutChunk(std::string& out, const char type[4], const std::string& data)
{
    PutBigEndian(out, static_cast<std::uint32_t>(data.size()));
    std::string typed(type, 4);
    typed += data;
    out += typed;
    const auto crc = crc32(0L, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()));
    PutBigEndian(out, static_cast<std::uint32_t>(crc));
}

std::string Deflate(const std::string& raw)
{
    uLongf length = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(length, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &length, reinterpret_cast<const Bytef*>(raw.data()),
                  static_cast<uLong>(raw.size()), Z_BEST_COMPRESSION) != Z_OK)
        throw std::runtime_error("cannot compress the picture");
    packed.resize(length);
    return packed;
}

} // namespace

std::string EncodePng(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& rgb)
{
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
    if (width == 0 || height == 0 || rgb.size() != rowBytes * height)
        throw std::invalid_argument("picture size and pixel data disagree");

    std::string header;
    PutBigEndian(header, width);
    PutBigEndian(header, height);
    header += std::string{'\x08', '\x02', '\0', '\0', '\0'}; // 8 bits, RGB, deflate, no filter, no interlace

    std::string rows;
    rows.reserve((rowBytes + 1) * height);
    for (std::uint32_t y = 0; y < height; ++y) {
        rows.push_back('\0'); // filter type None
        rows.append(reinterpret_cast<const char*>(rgb.data() + y * rowBytes), rowBytes);
    }

    std::string png("\x89PNG\r\n\x1a\n", 8);
    PutChunk(png, "IHDR", header);
    PutChunk(png, "IDAT", Deflate(rows));
    PutChunk(png, "IEND", {});
    return png;
}

bool ValidImageNumber(const std::string& number)
{
    if (number.empty() || number.size() > 32)
        return false;
    for (const char c : number) {
        const bool allowed =
            (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '_';
        if (!allowed)
            return false;
    }
    return true;
}

std::filesystem::path WriteMapImage(const std::filesystem::path& appDir, const std::string& number)
{
    if (!ValidImageNumber(number))
        throw std::invalid_argument("image number must be 1 to 32 letters, digits, '-' or '_': " + number);

    // A plain colour field with a cross, tinted by the number, so pictures of different reports differ.
    constexpr std::uint32_t Width = 48;
    constexpr std::uint32_t Height = 32;
    std::uint32_t seed = 2166136261u;
    for (const char c : number)
        seed = (seed ^ static_cast<std::uint8_t>(c)) * 16777619u;
    std::vector<std::uint8_t> rgb;
    rgb.reserve(Width * Height * 3);
    for (std::uint32_t y = 0; y < Height; ++y)
        for (std::uint32_t x = 0; x < Width; ++x) {
            const bool mark = x == Width / 2 || y == Height / 2;
            rgb.push_back(mark ? 255 : static_cast<std::uint8_t>(seed));
            rgb.push_back(mark ? 0 : static_cast<std::uint8_t>(seed >> 8));
            rgb.push_back(mark ? 0 : static_cast<std::uint8_t>(seed >> 16));
        }
    const std::string png = EncodePng(Width, Height, rgb);

    const std::filesystem::path folder = appDir / "UpImages";
    std::filesystem::create_directories(folder);
    const std::filesystem::path target = folder / ("Img" + number + ".png");
    const std::filesystem::path partial = folder / ("Img" + number + ".png.part");
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out.write(png.data(), static_cast<std::streamsize>(png.size()));
        out.close();
        if (!out) {
            std::error_code ignored;
            std::filesystem::remove(partial, ignored);
            throw std::runtime_error("cannot write " + partial.string());
        }
    }
    // The poster may read the picture at any moment; renaming shows it complete.
    std::filesystem::rename(partial, target);
    return target;
}

} // namespace seismoorsim
