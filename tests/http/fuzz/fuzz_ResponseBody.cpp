// A response body as the client reads it: decoded by its Content-Encoding, then turned into the
// library's text form. The first byte picks the encoding (bits 0-1) and whether the rest is first
// compressed here (bit 2; bit 3 picks a zlib or a raw "deflate" stream), so that both corrupt
// and well-formed compressed bodies are seen.
#include "wrenhttp/HttpText.h"

#include <nlohmann/json.hpp>
#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

constexpr const char* Encodings[] = {"identity", "gzip", "Deflate", "x-gzip"};
constexpr std::string_view Bom = "\xEF\xBB\xBF";

std::string Compress(const std::string& plain, int windowBits)
{
    z_stream zs{};
    if (deflateInit2(&zs, Z_BEST_SPEED, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        __builtin_trap();
    std::string out(deflateBound(&zs, plain.size()), '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
    zs.avail_in = static_cast<uInt>(plain.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    if (deflate(&zs, Z_FINISH) != Z_STREAM_END)
        __builtin_trap();
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

bool IsUtf8(const std::string& text)
{
    try {
        (void)nlohmann::json(text).dump();
        return true;
    } catch (const nlohmann::json::type_error&) {
        return false;
    }
}

// Line breaks of any kind as "\n", and one at the end of a last line without one.
std::string Lines(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            out += text[i];
        }
    }
    if (!out.empty() && out.back() != '\n')
        out += '\n';
    return out;
}

void CheckText(const std::string& body)
{
    const std::string text = wrenpost::StreamToText(body);
    const std::string_view content = std::string_view(body).substr(body.compare(0, 3, Bom) == 0 ? 3 : 0);
    if (text.empty() != content.empty())
        __builtin_trap();
    if (text.empty())
        return;
    // Every line ends in CR LF, and there are no other CR or LF.
    if (text.size() < 2 || text.compare(text.size() - 2, 2, "\r\n") != 0)
        __builtin_trap();
    for (std::size_t i = 0; i < text.size(); ++i)
        if ((text[i] == '\r') != (i + 1 < text.size() && text[i + 1] == '\n') ||
            (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')))
            __builtin_trap();
    // Valid UTF-8, so it can go into JSON and logs; valid content comes through unchanged.
    if (!IsUtf8(text))
        __builtin_trap();
    if (IsUtf8(std::string(content)) && Lines(text) != Lines(content))
        __builtin_trap();
    if (text.compare(0, 3, Bom) != 0 && wrenpost::StreamToText(text) != text)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::string encoding = Encodings[data[0] & 3];
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string body = rest;
    const bool compressed = (data[0] & 4) && encoding != "identity";
    if (compressed) {
        const int windowBits = encoding != "Deflate" ? 16 + MAX_WBITS : (data[0] & 8) ? MAX_WBITS : -MAX_WBITS;
        body = Compress(rest, windowBits);
    }
    std::string decoded;
    try {
        decoded = wrenpost::DecodeContent(encoding, body);
    } catch (const std::runtime_error&) {
        // Corrupt data is the documented failure; what this program made itself is not corrupt.
        if (compressed || encoding == "identity")
            __builtin_trap();
        return 0;
    }
    if ((compressed || encoding == "identity") && decoded != rest)
        __builtin_trap();
    CheckText(decoded);
    return 0;
}
