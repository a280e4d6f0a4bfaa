#include "BodyCompression.h"

#include <zlib.h>

#include <limits>
#include <stdexcept>

namespace emulator {
namespace {

constexpr int ZlibWindowBits = 15;
constexpr int GzipWindowBits = 15 + 16; // zlib writes a gzip wrapper when 16 is added

std::string Deflate(const std::string& body, int windowBits)
{
    if (body.size() > std::numeric_limits<uInt>::max())
        throw std::runtime_error("body too large to compress in one pass");
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    struct TStreamEnd
    {
        z_stream* Stream;
        ~TStreamEnd() { deflateEnd(Stream); }
    } end{&stream};

    std::string out(deflateBound(&stream, static_cast<uLong>(body.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
    stream.avail_in = static_cast<uInt>(body.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END)
        throw std::runtime_error("deflate did not finish");
    out.resize(stream.total_out);
    return out;
}

} // namespace

std::string EncodeBody(const std::string& body, TBodyEncoding encoding)
{
    switch (encoding) {
    case TBodyEncoding::Gzip:
        return Deflate(body, GzipWindowBits);
    case TBodyEncoding::Deflate:
        return Deflate(body, ZlibWindowBits);
    case TBodyEncoding::Identity:
        break;
    }
    return body;
}

std::string ContentEncodingName(TBodyEncoding encoding)
{
    switch (encoding) {
    case TBodyEncoding::Gzip:
        return "gzip";
    case TBodyEncoding::Deflate:
        return "deflate";
    case TBodyEncoding::Identity:
        break;
    }
    return {};
}

} // namespace emulator
