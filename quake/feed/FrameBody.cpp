/*
 * Turns a frame's body into plain bytes in two steps: DecodeFrameEncoding undoes the text
 * encoding, then InflateFrameBody undoes the compression. Gzip goes straight to Inflate; zip goes
 * through Unzip, which reads the local header and hands deflated data to the same Inflate.
 * Failures are thrown as std::runtime_error, and no partial result is returned.
 */
#include "FrameBody.h"

#include <zlib.h>

#include <climits>
#include <cstring>
#include <stdexcept>
#include <string>

namespace tremlark::feed {
namespace {

std::string LimitText(qsizetype limit)
{
    return std::to_string(limit / (1024 * 1024)) + " MiB";
}

// Inflates one deflate stream (raw, or in the gzip wrapper) that starts at data.
QByteArray Inflate(const char* data, qsizetype size, int windowBits, qsizetype limit, const char* what)
{
    // zlib counts its input in an unsigned int; a larger size would be cut by the cast below.
    if (size > static_cast<qsizetype>(UINT_MAX))
        throw std::runtime_error(std::string(what) + " body too large to read");
    z_stream stream{};
    if (inflateInit2(&stream, windowBits) != Z_OK)
        throw std::runtime_error(std::string(what) + " inflater could not start");
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    stream.avail_in = static_cast<uInt>(size);
    QByteArray out;
    char chunk[64 * 1024];
    int result = Z_OK;
    try {
        for (;;) {
            stream.next_out = reinterpret_cast<Bytef*>(chunk);
            stream.avail_out = sizeof chunk;
            result = inflate(&stream, Z_NO_FLUSH);
            const qsizetype produced = static_cast<qsizetype>(sizeof chunk - stream.avail_out);
            // Checked before appending, so out never grows past the limit; at most one 64 KiB
            // chunk is inflated beyond it.
            if (out.size() + produced > limit)
                throw std::runtime_error(std::string(what) + " body over " + LimitText(limit) + " once inflated");
            out.append(chunk, produced);
            if (result == Z_STREAM_END)
                break;
            if (result == Z_OK && stream.avail_out == 0)
                continue; // more output is waiting
            // The output chunk had room left, or no progress was possible, and the stream has not
            // ended: the input ran out too early.
            if (result == Z_OK || result == Z_BUF_ERROR)
                throw std::runtime_error(std::string(what) + " body truncated");
            throw std::runtime_error(std::string(what) + " body corrupt: " +
                                     (stream.msg ? stream.msg : "inflate error " + std::to_string(result)));
        }
    } catch (...) {
        // zlib's state is freed by hand on this path too, since z_stream has no destructor.
        inflateEnd(&stream);
        throw;
    }
    inflateEnd(&stream);
    return out;
}

// Reads width bytes, lowest first, starting from the last: 50 4b 03 04 gives 0x04034b50. The
// caller must make sure that the bytes exist.
quint32 Little(const QByteArray& bytes, qsizetype at, int width)
{
    quint32 value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// The first entry of a zip archive (the service puts one telegram in it).
QByteArray Unzip(const QByteArray& bytes, qsizetype limit)
{
    constexpr qsizetype HeaderSize = 30;
    // The size check comes first, as the fixed header fields below are read without further
    // checks.
    if (bytes.size() < HeaderSize || Little(bytes, 0, 4) != 0x04034b50u)
        throw std::runtime_error("zip body without a local file header");
    const quint32 flags = Little(bytes, 6, 2);
    const quint32 method = Little(bytes, 8, 2);
    const quint32 crc = Little(bytes, 14, 4);
    const qsizetype compressedSize = Little(bytes, 18, 4);
    // The name and the extra field follow the fixed header, and their lengths move the data: a
    // name of 8 bytes and no extra field put it at 38.
    const qsizetype dataAt = HeaderSize + Little(bytes, 26, 2) + Little(bytes, 28, 2);
    if (dataAt > bytes.size())
        throw std::runtime_error("zip body truncated");
    if (flags & 0x1u)
        throw std::runtime_error("zip body encrypted");
    // With a data descriptor (bit 3) the sizes follow the data; deflate finds its own end.
    const bool sizesKnown = !(flags & 0x8u);
    const qsizetype available = bytes.size() - dataAt;
    QByteArray out;
    if (method == 0) {
        // Stored data has no end mark of its own, so it cannot be delimited without a size.
        if (!sizesKnown)
            throw std::runtime_error("zip body stored without its size");
        if (compressedSize > available)
            throw std::runtime_error("zip body truncated");
        if (compressedSize > limit)
            throw std::runtime_error("zip body over " + LimitText(limit) + " once inflated");
        out = bytes.mid(dataAt, compressedSize);
    } else if (method == 8) {
        // When the archive is shorter than its header says, Inflate gets what is there and reports
        // it as truncated. The negative window bits select raw deflate, without a zlib or gzip
        // header.
        const qsizetype size = sizesKnown ? qMin(compressedSize, available) : available;
        out = Inflate(bytes.constData() + dataAt, size, -MAX_WBITS, limit, "zip");
    } else {
        throw std::runtime_error("zip body compressed with method " + std::to_string(method));
    }
    // With a data descriptor the CRC, too, follows the data, so the header's field cannot be
    // compared.
    if (sizesKnown && crc32(0, reinterpret_cast<const Bytef*>(out.constData()), static_cast<uInt>(out.size())) != crc)
        throw std::runtime_error("zip body fails its CRC check");
    return out;
}

} // namespace

QByteArray DecodeFrameEncoding(const QByteArray& body, const QString& encoding)
{
    const QString name = encoding.trimmed().toLower();
    if (name.isEmpty() || name == u"utf-8" || name == u"utf8")
        return body;
    if (name != u"base64")
        throw std::runtime_error("body encoding \"" + encoding.left(40).toStdString() + "\" is not known");
    // Strict decoding: the default would skip invalid characters and pass on damaged bytes.
    const auto decoded = QByteArray::fromBase64Encoding(body, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throw std::runtime_error("body is not valid base64");
    return *decoded;
}

QByteArray InflateFrameBody(const QByteArray& bytes, const QString& compression, qsizetype limit)
{
    const QString name = compression.trimmed().toLower();
    if (name.isEmpty()) {
        if (bytes.size() > limit)
            throw std::runtime_error("body over " + LimitText(limit));
        return bytes;
    }
    // Adding 16 to the window bits makes zlib expect a gzip wrapper, whose checksum it verifies
    // itself.
    if (name == u"gzip")
        return Inflate(bytes.constData(), bytes.size(), 16 + MAX_WBITS, limit, "gzip");
    if (name == u"zip")
        return Unzip(bytes, limit);
    // The name comes from the message, so only its first 40 characters go into the error.
    throw std::runtime_error("body compression \"" + compression.left(40).toStdString() + "\" is not known");
}

} // namespace tremlark::feed
