/*
 * Finds out what kind of picture a run of bytes is and, where the header makes it easy, its size.
 * SniffImage tries the signatures in turn and falls back to the file name only when none matches,
 * so a PNG named "a.jpg" is still reported as PNG. Everything is read from the given views, and
 * input that is too short leaves the size at 0.
 */
#include "MediaSniffing.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace emulator {
namespace {

constexpr std::string_view PngSignature = "\x89PNG\r\n\x1a\n";
// 8 bytes of signature, 4 of length, 4 of name, 4 of width and 4 of height make 24.
constexpr std::size_t PngSizeEnd = 24; // signature, IHDR length and name, width, height

constexpr std::array<std::pair<std::string_view, std::string_view>, 5> ExtensionTypes = {{
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".gif", "image/gif"},
    {".webp", "image/webp"},
}};

unsigned Byte(std::string_view bytes, std::size_t at)
{
    // Without the cast a byte of 0x80 or more could be negative where char is signed, and would
    // fill the upper bits when shifted and joined.
    return static_cast<unsigned char>(bytes[at]);
}

std::string TypeByExtension(std::string_view fileName)
{
    const std::size_t dot = fileName.rfind('.');
    if (dot == std::string_view::npos)
        return {};
    // The dot is kept, as the table's entries include it, and the case is folded so that ".PNG"
    // matches.
    std::string extension(fileName.substr(dot));
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    for (const auto& [ext, type] : ExtensionTypes)
        if (extension == ext)
            return std::string(type);
    return {};
}

} // namespace

TImageFacts SniffImage(std::string_view bytes, std::string_view fileName)
{
    TImageFacts facts;
    // A substr from 0 is cut to the length there is, so short input simply compares unequal. One
    // from a later position throws past the end, which is why the sizes are tested first below.
    if (bytes.substr(0, PngSignature.size()) == PngSignature) {
        facts.Type = "image/png";
        if (bytes.size() >= PngSizeEnd && bytes.substr(12, 4) == "IHDR") {
            const auto bigEndian = [&](std::size_t at) {
                // The most significant byte comes first: 00 00 02 80 gives 640. The mask clears
                // the top bit so that the result fits a non-negative int.
                return static_cast<int>((Byte(bytes, at) << 24 | Byte(bytes, at + 1) << 16 | Byte(bytes, at + 2) << 8 |
                                         Byte(bytes, at + 3)) &
                                        0x7fffffffU);
            };
            facts.Width = bigEndian(16);
            facts.Height = bigEndian(20);
        }
    } else if (bytes.substr(0, 6) == "GIF87a" || bytes.substr(0, 6) == "GIF89a") {
        facts.Type = "image/gif";
        if (bytes.size() >= 10) {
            // GIF stores the low byte first: 40 01 gives 64 + 256 = 320.
            facts.Width = static_cast<int>(Byte(bytes, 6) | Byte(bytes, 7) << 8);
            facts.Height = static_cast<int>(Byte(bytes, 8) | Byte(bytes, 9) << 8);
        }
    } else if (bytes.substr(0, 3) == "\xff\xd8\xff") {
        facts.Type = "image/jpeg";
    } else if (bytes.size() >= 12 && bytes.substr(0, 4) == "RIFF" && bytes.substr(8, 4) == "WEBP") {
        facts.Type = "image/webp";
    } else {
        facts.Type = TypeByExtension(fileName);
    }
    return facts;
}

} // namespace emulator
