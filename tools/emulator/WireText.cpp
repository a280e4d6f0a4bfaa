/*
 * Converts and searches the text forms found in HTTP requests: percent-encoding, form pairs, HTML
 * text, headers and UTF-8. The functions share no state; ParseFormText builds on PercentDecode,
 * and the lookups return pointers into the caller's list, valid only while that list lives
 * unchanged.
 */
#include "WireText.h"

#include <strings.h>

namespace emulator {
namespace {

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

bool IsUnreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

} // namespace

std::string PercentDecode(std::string_view text, bool plusIsSpace)
{
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Two more characters must follow, so "%4" at the end is copied literally.
        if (c == '%' && i + 2 < text.size()) {
            const int high = HexValue(text[i + 1]);
            const int low = HexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                // For "%41" this is 4 * 16 + 1 = 65, "A". The text is decoded once only: "%2541"
                // gives "%41".
                decoded += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        // An encoded "%2B" was handled above and never gets here, so it stays a plus sign even in
        // form text.
        decoded += plusIsSpace && c == '+' ? ' ' : c;
    }
    return decoded;
}

TNameValueList ParseFormText(std::string_view text)
{
    TNameValueList pairs;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('&', start);
        if (end == std::string_view::npos)
            end = text.size();
        // Splitting comes before decoding, so an encoded "%26" or "%3D" remains part of its name
        // or value.
        const std::string_view piece = text.substr(start, end - start);
        if (!piece.empty()) {
            const std::size_t eq = piece.find('=');
            const std::string_view name = piece.substr(0, eq);
            // Only the first "=" divides: "a=b=c" gives "a" and "b=c". A piece without one is a
            // name with an empty value.
            const std::string_view value = eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
            pairs.emplace_back(PercentDecode(name, true), PercentDecode(value, true));
        }
        start = end + 1;
    }
    return pairs;
}

const std::string* FindValue(const TNameValueList& list, std::string_view name)
{
    for (const auto& [key, value] : list)
        if (key == name)
            return &value;
    return nullptr;
}

std::string PercentEncode(std::string_view text)
{
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size());
    for (const char c : text) {
        // A plain char may be signed, and a byte above 0x7F would then give a negative index into
        // Hex. Byte 0xC3 becomes "%C3".
        const auto byte = static_cast<unsigned char>(c);
        if (IsUnreserved(byte)) {
            encoded += c;
        } else {
            encoded += '%';
            encoded += Hex[byte >> 4];
            encoded += Hex[byte & 0x0F];
        }
    }
    return encoded;
}

std::string HtmlEscape(std::string_view text)
{
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        case '\'':
            escaped += "&#39;";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    // The length test comes first because a view need not end in a null character.
    return text.size() >= prefix.size() && strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

std::size_t CodePointCount(std::string_view utf8)
{
    std::size_t count = 0;
    for (const char c : utf8)
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

const std::string* FindHeader(const TNameValueList& headers, std::string_view name)
{
    for (const auto& [key, value] : headers)
        if (key.size() == name.size() && strncasecmp(key.c_str(), name.data(), name.size()) == 0)
            return &value;
    return nullptr;
}

} // namespace emulator
