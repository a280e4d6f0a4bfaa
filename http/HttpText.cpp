/*
 * Decodes response bodies and builds form-encoded request bodies, keeping no state between calls.
 * DecodeContent undoes gzip or deflate and passes other encodings through unchanged. StreamToText
 * works on uncompressed bytes: it drops a byte order mark, replaces invalid UTF-8 and ends each
 * line with CR LF. EncodeFormBody splits name=value lines and escapes both halves with
 * FormUrlEncode. Compressed data that cannot be inflated within the size cap ends in
 * std::runtime_error.
 */
#include "wrenhttp/HttpText.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <stdexcept>

namespace wrenpost {

namespace {

// Length of the valid UTF-8 sequence at s[i], or 0 when the bytes there are not one.
std::size_t Utf8SequenceLength(std::string_view s, std::size_t i)
{
    const unsigned char c = s[i];
    if (c < 0x80)
        return 1;
    std::size_t extra;
    uint32_t cp;
    if ((c & 0xE0) == 0xC0) {
        extra = 1;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        extra = 2;
        cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        extra = 3;
        cp = c & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the input is invalid: E2 alone at index 0 needs index 2 to
    // exist.
    if (i + extra >= s.size())
        return 0;
    for (std::size_t k = 1; k <= extra; ++k) {
        const unsigned char cc = s[i + k];
        if ((cc & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (cc & 0x3F);
    }
    // Smallest code point each length may carry, indexed by extra. C0 80 decodes to 0, below 0x80,
    // so this overlong form is refused, as are surrogates and values above U+10FFFF.
    static constexpr uint32_t Min[] = {0, 0x80, 0x800, 0x10000};
    if (cp < Min[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return extra + 1;
}

// Invalid bytes become U+FFFD, as a lenient UTF-8 decoder would show them.
std::string ValidUtf8(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t n = Utf8SequenceLength(s, i);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            // Skipping one byte lets decoding resume at the next: E2 82 41 gives two replacement
            // characters, then "A".
            ++i;
        } else {
            out.append(s.substr(i, n));
            i += n;
        }
    }
    return out;
}

// Bodies of this API are small; a bigger inflated body is a broken or hostile peer. The same
// cap as for the body as received.
constexpr std::size_t MaxInflatedSize = 16u << 20;

// The sign and size of windowBits select the format: 16 + MAX_WBITS for gzip, MAX_WBITS for zlib,
// negative for raw deflate. After a successful start, inflateEnd must run before leaving, or
// zlib's state leaks.
std::string Inflate(const std::string& data, int windowBits)
{
    z_stream zs{};
    if (inflateInit2(&zs, windowBits) != Z_OK)
        throw std::runtime_error("Cannot start decompression");
    std::string out;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    char buffer[16384];
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        zs.next_out = reinterpret_cast<Bytef*>(buffer);
        zs.avail_out = sizeof buffer;
        rc = inflate(&zs, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) {
            inflateEnd(&zs);
            throw std::runtime_error("Invalid compressed response body");
        }
        out.append(buffer, sizeof buffer - zs.avail_out);
        // Checked after every chunk, so the output passes the cap by at most one buffer before
        // decompression stops.
        if (out.size() > MaxInflatedSize) {
            inflateEnd(&zs);
            throw std::runtime_error("The decompressed response body is larger than 16 MiB");
        }
        // Spare room in the buffer shows that zlib has no output pending, so with the input used
        // up the end of the stream can't come. A full buffer may still leave output waiting and
        // needs another round.
        if (rc == Z_OK && zs.avail_in == 0 && zs.avail_out != 0) {
            inflateEnd(&zs);
            throw std::runtime_error("Truncated compressed response body");
        }
    }
    inflateEnd(&zs);
    return out;
}

std::string Lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

} // namespace

std::string StreamToText(std::string_view body)
{
    if (body.size() >= 3 && body.substr(0, 3) == "\xEF\xBB\xBF")
        body.remove_prefix(3);
    if (body.empty())
        return {};
    // Needs a name of its own, because body views its characters until the function returns.
    const std::string valid = ValidUtf8(body);
    body = valid;
    std::string out;
    out.reserve(body.size() + 2);
    std::size_t i = 0;
    while (i < body.size()) {
        const std::size_t end = body.find_first_of("\r\n", i);
        if (end == std::string_view::npos) {
            out.append(body.substr(i));
            out += "\r\n";
            break;
        }
        out.append(body.substr(i, end - i));
        out += "\r\n";
        // CR LF is one break, and so is a lone CR or LF. "a\r\nb" becomes "a\r\nb\r\n".
        i = end + ((body[end] == '\r' && end + 1 < body.size() && body[end + 1] == '\n') ? 2 : 1);
    }
    return out;
}

std::string FormUrlEncode(std::string_view text)
{
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    // Taken as unsigned so that c >> 4 stays within 0 to 15 for bytes above 0x7F.
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '*' || c == '-' || c == '.' || c == '_') {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += Hex[c >> 4];
            out += Hex[c & 0xF];
        }
    }
    return out;
}

std::string EncodeFormBody(const std::vector<std::string>& lines)
{
    std::string body;
    for (const std::string& line : lines) {
        // The first '=' divides name from value, so "a=b=c" becomes "a=b%3Dc". Lines without one
        // are left out.
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        if (!body.empty())
            body += '&';
        body += FormUrlEncode(std::string_view(line).substr(0, eq));
        body += '=';
        body += FormUrlEncode(std::string_view(line).substr(eq + 1));
    }
    return body;
}

std::string DecodeContent(const std::string& contentEncoding, std::string body)
{
    const std::string encoding = Lower(contentEncoding);
    // Zero bytes are no valid compressed stream, so Inflate would throw for them.
    if (body.empty())
        return body;
    if (encoding == "gzip" || encoding == "x-gzip")
        return Inflate(body, 16 + MAX_WBITS);
    if (encoding == "deflate") {
        // "deflate" should be a zlib stream, but some servers send raw deflate data.
        try {
            return Inflate(body, MAX_WBITS);
        } catch (const std::runtime_error&) {
            // Starts over from the untouched body after any failure above, the size cap included.
            // A second failure reaches the caller.
            return Inflate(body, -MAX_WBITS);
        }
    }
    return body;
}

} // namespace wrenpost
