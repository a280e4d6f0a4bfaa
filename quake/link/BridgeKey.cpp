/*
 * Converts the link key between raw bytes and hex text. Reading trims blanks at both ends, then
 * demands the exact length and valid digits; a blank inside the text fails as a bad digit.
 */
#include "quake/link/BridgeKey.h"

#include "quake/link/BridgeFrame.h"

namespace tremlark {
namespace {

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

std::optional<std::string> BridgeKeyFromHex(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    if (text.size() != 2 * bridge_link::KeySize)
        return std::nullopt;
    std::string key(bridge_link::KeySize, '\0');
    for (std::size_t i = 0; i < key.size(); ++i) {
        const int high = HexValue(text[2 * i]);
        const int low = HexValue(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        // The first digit of a pair is the high half: "a7" gives 10 * 16 + 7 = 167.
        key[i] = static_cast<char>(high * 16 + low);
    }
    return key;
}

std::string BridgeKeyToHex(std::string_view key)
{
    static constexpr char Digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * key.size());
    for (const char c : key) {
        // Where char is signed, a byte from 0x80 up would be negative and so would its shifted
        // value, which must not index Digits.
        const auto byte = static_cast<unsigned char>(c);
        hex.push_back(Digits[byte >> 4]);
        hex.push_back(Digits[byte & 0x0F]);
    }
    return hex;
}

} // namespace tremlark
