// The emulator's reading of HTTP/1.1 requests off a connection's bytes.
#include "HttpMessages.h"

#include <gtest/gtest.h>

using feedemulator::THttpRequest;
using feedemulator::THttpRequestReader;
using TResult = THttpRequestReader::TResult;

namespace {

// Two requests lie back to back in one buffer. Content-Length 4 ends the first body after "body",
// and `used` must count exactly up to there, so that the caller can drop those bytes and keep the
// rest.
TEST(HttpRequestReaderTest, ReadsOneRequestAndLeavesTheNext)
{
    const QByteArray bytes =
        "POST /v2/socket?x=1 HTTP/1.1\r\nHost: a\r\nContent-Length: 4\r\n\r\nbodyGET / HTTP/1.1\r\n";
    THttpRequest request;
    qsizetype used = 0;
    QString error;
    ASSERT_EQ(THttpRequestReader::Read(bytes, &request, &used, &error), TResult::Complete);
    EXPECT_EQ(request.Method, "POST");
    EXPECT_EQ(request.Path(), "/v2/socket");
    EXPECT_EQ(request.Query(), "x=1");
    // The request spells it "Host": header names are found whatever their case.
    EXPECT_EQ(request.Header("host"), QByteArray("a"));
    EXPECT_EQ(request.Body, "body");
    EXPECT_EQ(bytes.mid(used), "GET / HTTP/1.1\r\n");
}

TEST(HttpRequestReaderTest, WaitsForTheWholeRequestAndRefusesBrokenOnes)
{
    struct TCase
    {
        QByteArray Bytes;
        TResult Result;
    };
    // NeedMore is for input that is merely short, such as a head without its blank line or 3 body
    // bytes of an announced 10. Invalid is for input that more bytes would not mend. The last head
    // is unfinished too, but it has outgrown MaxHeadBytes, so the reader must refuse it instead of
    // waiting on.
    const TCase cases[] = {
        {"GET / HTTP/1.1\r\nHost: a\r\n", TResult::NeedMore},
        {"POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc", TResult::NeedMore},
        {"GET / HTTP/1.1\r\nUpgrade: websocket\r\n\r\n", TResult::Complete},
        {"GET /\r\n\r\n", TResult::Invalid},
        {"GET nopath HTTP/1.1\r\n\r\n", TResult::Invalid},
        {"GET / HTTP/1.1\r\nno colon\r\n\r\n", TResult::Invalid},
        {"POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", TResult::Invalid},
        {"POST / HTTP/1.1\r\nContent-Length: 99999999\r\n\r\n", TResult::Invalid},
        {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", TResult::Invalid},
        {"GET / HTTP/1.1\r\nX: " + QByteArray(THttpRequestReader::MaxHeadBytes, 'a'), TResult::Invalid},
    };
    for (const TCase& c : cases) {
        THttpRequest request;
        qsizetype used = 0;
        QString error;
        EXPECT_EQ(THttpRequestReader::Read(c.Bytes, &request, &used, &error), c.Result) << c.Bytes.left(60).constData();
        if (c.Result == TResult::Invalid) {
            EXPECT_FALSE(error.isEmpty());
        }
    }
    THttpRequest upgrade;
    qsizetype used = 0;
    QString error;
    // Capitals in the value, unlike the table's "websocket", must not hide the upgrade.
    THttpRequestReader::Read("GET / HTTP/1.1\r\nUpgrade: WebSocket\r\n\r\n", &upgrade, &used, &error);
    EXPECT_TRUE(upgrade.IsWebSocketUpgrade());
}

} // namespace
