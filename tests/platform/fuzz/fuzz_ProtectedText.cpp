// A token file read back as the programs read it. An even first byte takes the rest as the
// file's bytes (a plain file of an earlier version, or a damaged protected one); an odd one
// protects the rest as a text, damages the protected file at a place the next bytes choose, and
// reads it again: a damaged file that still looks protected is refused, never read as intact.
#include "FuzzScratch.h"
#include "platform/DataProtection.h"
#include "platform/ProtectedTextFile.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view Bom = "\xEF\xBB\xBF";
constexpr std::string_view Magic = "WRENPROT\x01";
constexpr std::size_t Overhead = 8 + 1 + 12 + 16; // magic, version, nonce, tag

// A private key folder and a scratch file for this process, removed when it ends.
const std::filesystem::path& Scratch()
{
    static const testsupport::FuzzScratch folder(std::filesystem::temp_directory_path(), "wrenpost-fuzz");
    static const bool keysThere = setenv("XDG_DATA_HOME", folder.Path().c_str(), 1) == 0;
    (void)keysThere;
    return folder.Path();
}

std::filesystem::path FileWith(std::string_view bytes)
{
    const std::filesystem::path path = Scratch() / "v2_Tokens.json";
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
    return path;
}

// Nothing, or the EDataProtectionError that a damaged protected file must raise.
std::optional<std::string> ReadOrRefused(const std::filesystem::path& path, bool& refused)
{
    refused = false;
    try {
        return platform::ReadProtectedText(path);
    } catch (const platform::EDataProtectionError&) {
        refused = true;
        return std::nullopt;
    }
}

void ReadPlainOrDamaged(std::string_view bytes)
{
    bool refused = false;
    const std::optional<std::string> text = ReadOrRefused(FileWith(bytes), refused);
    const bool looksProtected = bytes.size() >= Overhead && bytes.substr(0, Magic.size()) == Magic;
    if (looksProtected) {
        // No key made these bytes: the tag cannot match.
        if (!refused)
            __builtin_trap();
        return;
    }
    const std::string_view expected = bytes.substr(0, Bom.size()) == Bom ? bytes.substr(Bom.size()) : bytes;
    if (refused || !text || *text != expected)
        __builtin_trap();
}

void ProtectAndDamage(std::uint8_t how, std::string_view rest)
{
    // The first two bytes after the mode place the damage; the remainder is the text.
    const std::size_t place = rest.size() >= 2 ? (std::size_t(std::uint8_t(rest[0])) << 8 | std::uint8_t(rest[1])) : 0;
    const std::string text(rest.substr(std::min<std::size_t>(2, rest.size())));
    const std::string blob = platform::ProtectData(std::string(Bom) + text);
    bool refused = false;
    const std::optional<std::string> intact = ReadOrRefused(FileWith(blob), refused);
    if (refused || !intact || *intact != text)
        __builtin_trap();

    std::string damaged = blob;
    if (how & 2) {
        damaged.resize(place % blob.size()); // cut short
    } else {
        const std::size_t at = place % blob.size();
        damaged[at] = static_cast<char>(damaged[at] ^ (how | 1)); // some bits flipped
    }
    // Still protected: refused. Its magic broken: read as a plain file of an earlier version.
    ReadPlainOrDamaged(damaged);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Scratch();
    if (size == 0)
        return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] % 2 == 0)
        ReadPlainOrDamaged(rest);
    else
        ProtectAndDamage(data[0], rest);
    return 0;
}
