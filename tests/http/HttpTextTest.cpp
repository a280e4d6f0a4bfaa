/*
 * Pins down by example three string functions: turning received bytes into CR LF text, building a
 * form body from name=value items, and undoing gzip or deflate compression. The tests share no
 * state. The decoding test compresses its own input with zlib, so the expected result is the text
 * it began with.
 */
#include "wrenhttp/HttpText.h"

#include <gtest/gtest.h>

#include <zlib.h>

using namespace wrenpost;

TEST(StreamToText, NormalisesLineEndsAndDropsTheByteOrderMark)
{
    struct Case
    {
        std::string In;
        std::string Out;
    };
    // A lone CR, a lone LF and a CR LF pair each count as one break, so "\n\n" keeps its empty
    // line. An unended last line gains CR LF, but empty content stays empty.
    const Case cases[] = {
        {"", ""},
        {"{}", "{}\r\n"},
        {"a\nb", "a\r\nb\r\n"},
        {"a\r\nb\r\n", "a\r\nb\r\n"},
        {"a\rb\n\nc", "a\r\nb\r\n\r\nc\r\n"},
        {"\xEF\xBB\xBF{}", "{}\r\n"},
        {"\xEF\xBB\xBF", ""},
        {"日本\n", "日本\r\n"},
        {"a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.In);
        EXPECT_EQ(StreamToText(c.In), c.Out);
    }
}

TEST(FormBody, WhatwgEncodingInListOrder)
{
    // Only the first '=' splits an item, so the later one in "a b+c/d=e" is escaped as %3D. An
    // item without '=' is dropped.
    EXPECT_EQ(EncodeFormBody({"grant_type=authorization_code", "code=a b+c/d=e", "skipped",
                              "redirect_uri=https://x.org/~cb", "name=日", "*-._=ok"}),
              "grant_type=authorization_code&code=a+b%2Bc%2Fd%3De&redirect_uri=https%3A%2F%2Fx.org%2F%7Ecb"
              "&name=%E6%97%A5&*-._=ok");
    EXPECT_EQ(EncodeFormBody({}), "");
    EXPECT_EQ(EncodeFormBody({"=v", "k="}), "=v&k=");
}

TEST(DecodeContent, GzipDeflateRawAndCorrupt)
{
    const std::string plain = "{\"data\":\"compressed body\"}";
    // The sign and size of windowBits choose the wrapper: 16 + MAX_WBITS writes gzip, MAX_WBITS
    // zlib, and a negative value a raw stream.
    auto compress = [&](int windowBits) {
        z_stream zs{};
        deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
        std::string out(256, '\0');
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
        zs.avail_in = static_cast<uInt>(plain.size());
        zs.next_out = reinterpret_cast<Bytef*>(out.data());
        zs.avail_out = static_cast<uInt>(out.size());
        deflate(&zs, Z_FINISH);
        out.resize(zs.total_out);
        deflateEnd(&zs);
        return out;
    };
    EXPECT_EQ(DecodeContent("gzip", compress(16 + MAX_WBITS)), plain);
    EXPECT_EQ(DecodeContent("deflate", compress(MAX_WBITS)), plain);
    EXPECT_EQ(DecodeContent("deflate", compress(-MAX_WBITS)), plain);
    EXPECT_EQ(DecodeContent("", plain), plain);
    EXPECT_THROW(DecodeContent("gzip", "not gzip at all"), std::runtime_error);
    const std::string gz = compress(16 + MAX_WBITS);
    // Half a stream starts with a good header, so this fails only if a missing end is noticed;
    // partial text must not be returned.
    EXPECT_THROW(DecodeContent("gzip", gz.substr(0, gz.size() / 2)), std::runtime_error);
}
