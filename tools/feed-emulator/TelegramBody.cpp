/*
 * Compresses and unpacks gzip data in memory with zlib, and builds a telegram's transport form
 * from the compressed bytes. zlib's stream has no destructor, so each path out after a successful
 * init must call the matching End function.
 */
#include "TelegramBody.h"

#include <zlib.h>

#include <QCryptographicHash>

#include <stdexcept>
#include <string>

namespace feedemulator {
namespace {

constexpr int GzipWindowBits = 15 + 16; // zlib's way of asking for a gzip header
constexpr int MemoryLevel = 8;

} // namespace

QByteArray Gzip(const QByteArray& bytes)
{
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, GzipWindowBits, MemoryLevel, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    // deflateBound gives the worst-case size, so the single Z_FINISH call below has room for the
    // whole stream; any result but Z_STREAM_END is therefore a failure. The buffer is cut to the
    // written length afterwards.
    QByteArray out(static_cast<qsizetype>(deflateBound(&stream, static_cast<uLong>(bytes.size()))) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    const auto written = static_cast<qsizetype>(stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END)
        throw std::runtime_error("deflate failed: " + std::to_string(result));
    out.resize(written);
    return out;
}

QByteArray Gunzip(const QByteArray& bytes, qsizetype limit)
{
    z_stream stream{};
    if (inflateInit2(&stream, GzipWindowBits) != Z_OK)
        throw std::runtime_error("inflateInit2 failed");
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    QByteArray out;
    char chunk[16384];
    int result = Z_OK;
    // Each turn unpacks at most one chunk of 16384 bytes until zlib reports the end of the stream.
    // Empty input makes no progress and throws.
    while (result != Z_STREAM_END) {
        stream.next_out = reinterpret_cast<Bytef*>(chunk);
        stream.avail_out = sizeof chunk;
        result = inflate(&stream, Z_NO_FLUSH);
        if (result != Z_OK && result != Z_STREAM_END) {
            inflateEnd(&stream);
            throw std::runtime_error("inflate failed: " + std::to_string(result));
        }
        out.append(chunk, static_cast<qsizetype>(sizeof chunk - stream.avail_out));
        // Checked after every chunk, so a small input that expands hugely is stopped at most one
        // chunk past the limit.
        if (out.size() > limit) {
            inflateEnd(&stream);
            throw std::runtime_error("inflated body over the limit");
        }
        // Input used up with room left in the chunk means zlib wants bytes that do not exist. A
        // full chunk proves nothing, as more output may be waiting, so the loop goes on.
        if (result == Z_OK && stream.avail_in == 0 && stream.avail_out != 0) {
            inflateEnd(&stream);
            throw std::runtime_error("gzip stream truncated");
        }
    }
    inflateEnd(&stream);
    return out;
}

TEncodedBody EncodeTelegramBody(const QByteArray& document)
{
    const QByteArray compressed = Gzip(document);
    // Hashes the gzip bytes, not the base64 text, so a receiver must decode the base64 before
    // comparing.
    return {compressed.toBase64(), QCryptographicHash::hash(compressed, QCryptographicHash::Sha384).toHex()};
}

} // namespace feedemulator
