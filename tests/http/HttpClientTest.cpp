// The HTTP session against the real local HTTPS emulator over loopback.
#include "EmulatorSuite.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <strings.h>
#include <zlib.h>

using namespace wrenpost;
using emulator::TBodyEncoding;
using emulator::TCannedResponse;
using emulator::TRecordedRequest;

namespace {

class HttpClientTest : public EmulatorSuite
{
protected:
    // For tests that send a single request. Being a function with a result it can only use EXPECT,
    // so an empty list yields a blank record and the caller's checks fail instead of front() being
    // called on nothing.
    static TRecordedRequest OnlyRequest()
    {
        const auto requests = Server->Requests();
        EXPECT_EQ(requests.size(), 1u);
        return requests.empty() ? TRecordedRequest{} : requests.front();
    }
};

} // namespace

TEST_F(HttpClientTest, SendsTheDefaultHeadersExactlyAndNothingOfCurlsOwn)
{
    Answer("/h", {200, {}, "ok"});
    const THttpResponse response = NewHttpClient()->Get(Url("/h"));
    EXPECT_EQ(response.StatusCode, 200);
    EXPECT_EQ(response.Body, "ok");

    const TRecordedRequest r = OnlyRequest();
    // The separators are a backslash and the letter t, two characters each, not tabs. The length
    // check below guards this literal: with six real tabs it would be 124 characters instead of
    // 130.
    const std::string accept = "text/html\\tapplication/xhtml+xml\\tapplication/xml;q=0.9\\timage/webp\\timage/apng"
                               "\\t*/*;q=0.8\\tapplication/signed-exchange;v=b3;q=0.9";
    ASSERT_EQ(accept.size(), 130u);
    // Values are compared as a whole list, so a header sent twice fails just as a wrong one does.
    EXPECT_EQ(HeaderValues(r, "Accept"), std::vector<std::string>{accept});
    EXPECT_EQ(HeaderValues(r, "Accept-Language"), std::vector<std::string>{"ja\\ten-US;q=0.9\\ten;q=0.8"});
    EXPECT_EQ(HeaderValues(r, "User-Agent"), std::vector<std::string>{"TWrenpost v2.0 by orlavin"});
    EXPECT_EQ(HeaderValues(r, "Accept-Encoding"), std::vector<std::string>{"gzip deflate"});
    EXPECT_TRUE(HeaderValues(r, "Expect").empty());
    EXPECT_TRUE(HeaderValues(r, "Content-Type").empty());
    EXPECT_TRUE(HeaderValues(r, "Cookie").empty());
    EXPECT_EQ(r.Method, "GET");
}

TEST_F(HttpClientTest, BodiesCarryTheirOwnContentTypeOverTheDefault)
{
    Answer("/form", {200, {}, "{}"});
    auto client = NewHttpClient();
    client->SetContentType("application/x-www-form-urlencoded");
    client->SetBasicAuthentication("client id", "sécret");
    // The form body is built from name=value entries: in the second one the slash becomes %2F and
    // the blank a plus sign, and the entry without an equals sign is left out.
    client->PostForm(Url("/form"), {"grant_type=refresh_token", "refresh_token=a/b c", "no equals"});
    auto json = NewHttpClient();
    json->SetContentType("application/json");
    json->AddHeader("Accept-Charset", "utf-8");
    json->Post(Url("/form"), R"({"text":"x"})");
    // The same client posts and then gets, so the method has to change back. The content type set
    // on the client still goes out with the GET, although it has no body.
    json->Get(Url("/form"));

    const auto requests = Server->Requests();
    ASSERT_EQ(requests.size(), 3u);
    // The form request adds the charset to the type set on the client, while the JSON request
    // below sends its type unchanged.
    EXPECT_EQ(HeaderValues(requests[0], "Content-Type"),
              std::vector<std::string>{"application/x-www-form-urlencoded; charset=utf-8"});
    EXPECT_EQ(requests[0].Body, "grant_type=refresh_token&refresh_token=a%2Fb+c");
    // Base64 of the id, a colon and the secret in UTF-8. The é takes two bytes, so 17 bytes become
    // 24 characters with one padding sign.
    EXPECT_EQ(HeaderValues(requests[0], "Authorization"), std::vector<std::string>{"Basic Y2xpZW50IGlkOnPDqWNyZXQ="});
    EXPECT_EQ(HeaderValues(requests[1], "Content-Type"), std::vector<std::string>{"application/json"});
    EXPECT_EQ(HeaderValues(requests[1], "Accept-Charset"), std::vector<std::string>{"utf-8"});
    EXPECT_EQ(requests[1].Body, R"({"text":"x"})");
    EXPECT_EQ(requests[2].Method, "GET");
    EXPECT_EQ(HeaderValues(requests[2], "Content-Type"), std::vector<std::string>{"application/json"});

    auto twice = NewHttpClient();
    twice->AddHeader("Authorization", "Bearer a");
    // Header names are matched without regard to case. The second value is refused when it is
    // added, before any request could carry both.
    EXPECT_THROW(twice->AddHeader("authorization", "Bearer b"), std::logic_error);
}

TEST_F(HttpClientTest, DeleteSendsNoBodyAndLeavesThePooledHandleToItsNextMethod)
{
    Answer("/socket/7", {204, {}, ""});
    auto pool = std::make_shared<TConnectionPool>();
    {
        // The scope ends the client before the next one is made, so that its handle is back in the
        // pool to be lent again. A custom method stays set on a libcurl handle until it is
        // cleared, and a leftover DELETE would show in the GET below.
        auto client = NewHttpClient(pool);
        client->SetBasicAuthentication("key", "");
        EXPECT_EQ(client->Delete(Url("/socket/7")).StatusCode, 204);
    }
    // The same handle, lent again from the pool.
    NewHttpClient(pool)->Get(Url("/socket/7"));

    const auto requests = Server->Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].Method, "DELETE");
    EXPECT_EQ(requests[0].Path, "/socket/7");
    EXPECT_TRUE(requests[0].Body.empty());
    // An empty password still keeps the colon: the four bytes of "key:" become eight characters
    // with two padding signs.
    EXPECT_EQ(HeaderValues(requests[0], "Authorization"), std::vector<std::string>{"Basic a2V5Og=="});
    EXPECT_EQ(requests[1].Method, "GET");
}

TEST_F(HttpClientTest, MultipartPartsInOrderWithFileNameAndOctetStream)
{
    testsupport::TempFolder folder;
    const auto path = folder / "pic.gif";
    // The length is passed because the text contains a zero byte, where a plain C string would end
    // after six of the eight bytes. The segment below begins with one and would come out empty.
    std::ofstream(path, std::ios::binary) << std::string("GIF89a\0\x01", 8);
    Answer("/upload", {200, {}, "{}"});
    const std::string segment("\x00\xFFsegment", 9);

    TMultipartForm form;
    form.AddField("command", "APPEND");
    form.AddFile("media", path.string());
    // Without a file name the part has no filename attribute but is still sent as an octet stream;
    // the next part differs only in the name given. The plain field has no type at all.
    form.AddBytes("media_data", segment.data(), segment.size());
    form.AddBytes("picture", segment.data(), segment.size(), "map.png"); // as a file, from memory
    auto client = NewHttpClient();
    client->SetContentType("multipart/form-data");
    client->PostMultipart(Url("/upload"), form);

    const TRecordedRequest r = OnlyRequest();
    const auto type = HeaderValues(r, "Content-Type");
    // The client's own content type must not go out beside the one with the boundary, so exactly
    // one header is expected.
    ASSERT_EQ(type.size(), 1u);
    const std::string prefix = "multipart/form-data; boundary=";
    ASSERT_EQ(type[0].rfind(prefix, 0), 0u);
    // The boundary is not known in advance, so it is taken from the header and used to build the
    // expected body. The comparison then covers every byte, including the line ends between parts
    // and the two hyphens that close the last boundary.
    const std::string boundary = type[0].substr(prefix.size());
    const std::string expected = "--" + boundary + "\r\n" +
                                 "Content-Disposition: form-data; name=\"command\"\r\n\r\nAPPEND\r\n" + "--" +
                                 boundary + "\r\n" +
                                 "Content-Disposition: form-data; name=\"media\"; filename=\"pic.gif\"\r\n"
                                 "Content-Type: application/octet-stream\r\n\r\n" +
                                 std::string("GIF89a\0\x01", 8) + "\r\n" + "--" + boundary + "\r\n" +
                                 "Content-Disposition: form-data; name=\"media_data\"\r\n"
                                 "Content-Type: application/octet-stream\r\n\r\n" +
                                 segment + "\r\n" + "--" + boundary + "\r\n" +
                                 "Content-Disposition: form-data; name=\"picture\"; filename=\"map.png\"\r\n"
                                 "Content-Type: application/octet-stream\r\n\r\n" +
                                 segment + "\r\n" + "--" + boundary + "--\r\n";
    EXPECT_EQ(r.Body, expected);
}

TEST_F(HttpClientTest, BytesGoAsAFileWithTheNameAndTypeGiven)
{
    Answer("/upload", {200, {}, "{}"});
    // The ten bytes include a CR LF pair, a lone LF and a zero byte, so a body that was cut short
    // or had its line ends changed would not match.
    const std::string picture("\x89PNG\r\n\x1a\n\0\xFF", 10);

    TMultipartForm form;
    form.AddField("i", "token");
    form.AddFileBytes("file", picture.data(), picture.size(), "map.png", "image/png");
    // No content type is set on this client: the multipart type comes with the form itself.
    NewHttpClient()->PostMultipart(Url("/upload"), form);

    const TRecordedRequest r = OnlyRequest();
    const auto type = HeaderValues(r, "Content-Type");
    ASSERT_EQ(type.size(), 1u);
    const std::string prefix = "multipart/form-data; boundary=";
    ASSERT_EQ(type[0].rfind(prefix, 0), 0u);
    const std::string boundary = type[0].substr(prefix.size());
    const std::string expected = "--" + boundary + "\r\n" +
                                 "Content-Disposition: form-data; name=\"i\"\r\n\r\ntoken\r\n" + "--" + boundary +
                                 "\r\n" +
                                 "Content-Disposition: form-data; name=\"file\"; filename=\"map.png\"\r\n"
                                 "Content-Type: image/png\r\n\r\n" +
                                 picture + "\r\n" + "--" + boundary + "--\r\n";
    EXPECT_EQ(r.Body, expected);
}

TEST_F(HttpClientTest, FollowsRedirectsAndKeepsCookiesWithinOneClientOnly)
{
    Answer("/start", {302, {{"Location", "/middle"}, {"Set-Cookie", "sid=abc; Path=/"}}, ""});
    Answer("/middle", {301, {{"Location", "/landing"}}, ""});
    Answer("/landing", {200, {{"X-Seen", "1"}, {"Set-Cookie", "a=1"}, {"Set-Cookie", "b=2"}}, "arrived"});
    Answer("/later", {200, {}, "again"});

    auto client = NewHttpClient();
    const THttpResponse response = client->Get(Url("/start"));
    EXPECT_EQ(response.StatusCode, 200);
    EXPECT_EQ(response.Body, "arrived");
    // headers of the final answer only, in the order sent, repeats kept
    std::vector<std::pair<std::string, std::string>> cookies;
    for (const auto& h : response.Headers)
        if (strcasecmp(h.first.c_str(), "Set-Cookie") == 0)
            cookies.push_back(h);
    // The landing page sets two cookies. A third entry would mean that the headers of the first
    // redirect, which set sid, had been mixed in.
    EXPECT_EQ(cookies.size(), 2u);
    client->Get(Url("/later"));
    NewHttpClient()->Get(Url("/later"));

    const auto requests = Server->Requests();
    // One call makes three requests, /start, /middle and /landing, and the two calls to /later
    // make five in total.
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_EQ(requests[1].Path, "/middle");
    // The cookie set by the redirect answer itself must already go out with the request that
    // follows it.
    EXPECT_EQ(HeaderValues(requests[1], "Cookie"), std::vector<std::string>{"sid=abc"});
    EXPECT_EQ(requests[2].Path, "/landing");
    EXPECT_EQ(HeaderValues(requests[2], "Cookie"), std::vector<std::string>{"sid=abc"});
    EXPECT_EQ(requests[3].Path, "/later");
    ASSERT_EQ(HeaderValues(requests[3], "Cookie").size(), 1u);
    // Searched for inside the value, because the same header may also carry the cookies the
    // landing page set.
    EXPECT_NE(HeaderValues(requests[3], "Cookie")[0].find("sid=abc"), std::string::npos);
    EXPECT_TRUE(HeaderValues(requests[4], "Cookie").empty()); // a new client starts without cookies
}

TEST_F(HttpClientTest, StopsAfterTenRedirects)
{
    Answer("/loop", {302, {{"Location", "/loop"}}, ""});
    EXPECT_THROW(NewHttpClient()->Get(Url("/loop")), std::runtime_error);
    // The first request and ten followed redirects make eleven; the redirect in the eleventh
    // answer raises the error.
    EXPECT_EQ(Server->Requests().size(), 11u);
}

TEST_F(HttpClientTest, DecodesGzipAndDeflateBodiesAndRejectsCorruptOnes)
{
    const std::string body = R"({"data":{"id":"1","text":"圧縮された本文"}})";
    Answer("/gzip", {200, {}, body, TBodyEncoding::Gzip});
    Answer("/deflate", {200, {}, body, TBodyEncoding::Deflate});
    // Only the header claims gzip here; the body is sent as plain text. The client must fail on it
    // and not hand over the raw bytes.
    Answer("/corrupt", {200, {{"Content-Encoding", "gzip"}}, "this is not gzip"});
    EXPECT_EQ(NewHttpClient()->Get(Url("/gzip")).Body, body);
    EXPECT_EQ(NewHttpClient()->Get(Url("/deflate")).Body, body);
    EXPECT_THROW(NewHttpClient()->Get(Url("/corrupt")), std::runtime_error);
}

// An answer larger than any this API gives ends the exchange instead of growing without bound,
// whether it arrives that large or inflates to it.
TEST_F(HttpClientTest, AnswersOverSixteenMebibytesEndTheExchange)
{
    // 16 times 2 to the 20th is 16,777,216 bytes. A body of exactly that size is accepted and one
    // byte more is refused, so the limit itself is still allowed.
    const std::size_t cap = 16u << 20;
    Answer("/fits", {200, {}, std::string(cap, 'a')});
    Answer("/large", {200, {}, std::string(cap + 1, 'a')});
    // A run of one letter compresses to a small fraction of its size, so this case passes only if
    // the limit counts the inflated bytes and not those received.
    Answer("/inflates", {200, {}, std::string(cap + 1, 'a'), TBodyEncoding::Gzip});
    EXPECT_EQ(NewHttpClient()->Get(Url("/fits")).Body.size(), cap);
    for (const char* path : {"/large", "/inflates"}) {
        SCOPED_TRACE(path);
        // Caught by hand because the message matters too: any other runtime_error, such as a
        // failed connection, must not pass for the size limit.
        try {
            NewHttpClient()->Get(Url(path));
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("larger than 16 MiB"), std::string::npos) << e.what();
        }
    }
}

TEST_F(HttpClientTest, AStalledServerEndsTheExchangeWithTheIdleLimit)
{
    // Set before the client is made. With a limit of 1 s, the bound of 15 s below leaves room for
    // a slow machine.
    HttpTimeouts().IdleSeconds = 1;
    TCannedResponse stall;
    stall.Stall = true;
    Answer("/stall", stall);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(NewHttpClient()->Get(Url("/stall")), std::runtime_error);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15)); // not the 20 s default
}

TEST_F(HttpClientTest, CertificatesAreCheckedWithoutTheExtraAuthority)
{
    Answer("/h", {200, {}, "ok"});
    unsetenv("WRENPOST_CA_FILE");
    EXPECT_THROW(NewHttpClient()->Get(Url("/h")), std::runtime_error);
    // Put back for the tests that follow, since the environment belongs to the whole process.
    // EXPECT_THROW does not leave the test, so this line runs even if the check above fails.
    setenv("WRENPOST_CA_FILE", Server->CaFile().c_str(), 1);
    // The exchange must end while the connection is being set up, before the server has received
    // any request.
    EXPECT_TRUE(Server->Requests().empty());
}

// Connections share one store of authorities; a changed extra file must still count at once.
TEST_F(HttpClientTest, AChangedAuthorityFileCountsForTheNextConnection)
{
    Answer("/h", {200, {}, "ok"});
    testsupport::TempFolder folder;
    const std::string extra = (folder.Path() / "extra.pem").string();
    // Replaces the content under an unchanged path, so a store remembered by path alone would miss
    // the change. The temporary stream is closed at the end of the statement, so the text is on
    // disk before the next connection.
    auto write = [&extra](const std::string& text) {
        std::ofstream(extra, std::ios::binary | std::ios::trunc) << text;
    };
    std::ifstream emulatorCa(Server->CaFile(), std::ios::binary);
    // The extra parentheses around the first argument keep the line from being parsed as a
    // function declaration.
    const std::string authority((std::istreambuf_iterator<char>(emulatorCa)), std::istreambuf_iterator<char>());
    setenv("WRENPOST_CA_FILE", extra.c_str(), 1);

    write(authority);
    EXPECT_EQ(NewHttpClient()->Get(Url("/h")).StatusCode, 200);
    // Framed like a certificate but not one that vouches for the server. The connection must now
    // be refused, although the same path worked a moment ago.
    write("-----BEGIN CERTIFICATE-----\nbm90IGEgY2VydGlmaWNhdGU=\n-----END CERTIFICATE-----\n");
    EXPECT_THROW(NewHttpClient()->Get(Url("/h")), std::runtime_error);
    // Going back to the good file shows that the refused state is not kept either.
    write(authority);
    EXPECT_EQ(NewHttpClient()->Get(Url("/h")).StatusCode, 200);
    // The variable must not go on naming a file in this test's own folder.
    setenv("WRENPOST_CA_FILE", Server->CaFile().c_str(), 1);
}

// libcurl sends a request again by itself when the connection it reused closes before any answer
// byte; the response says so, and only then: neither a fresh exchange nor its redirects are that.
TEST_F(HttpClientTest, ARequestLibcurlSentAgainOnANewConnectionIsMarkedResent)
{
    using Kind = emulator::TFault::Kind;
    struct Case
    {
        const char* Name;
        bool Reused;               // a pooled connection that answered before carries it
        std::optional<Kind> Fault; // played to the first sending
        const char* Path;          // "/redirect" goes on to "/resend"
        bool Resent;
        std::size_t Sendings; // requests of /resend that arrived
        int Handled;          // of them, handled by the server
    };
    // In the first row the server gets the request twice but handles it once, as the reset comes
    // before the handler. In the second the handler has run before the connection is lost, so the
    // resent request is handled a second time. That is why a caller needs the mark: one successful
    // answer may stand for two notes made.
    const Case cases[] = {
        {"reset on a reused connection", true, Kind::Reset, "/resend", true, 2, 1},
        {"made, then reset, on a reused connection", true, Kind::MadeThenReset, "/resend", true, 2, 2},
        {"answered on a reused connection", true, std::nullopt, "/resend", false, 1, 1},
        {"answered after a redirect on a fresh connection", false, std::nullopt, "/redirect", false, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Requests and faults of the previous case would spoil the counts and the lookups by
        // front() below.
        Server->ClearRequests();
        Server->ClearFaults();
        Answer("/warm", {200, {}, "warm"});
        Answer("/redirect", {307, {{"Location", "/resend"}}, ""}); // keeps the method and body
        int handled = 0;
        Server->SetHandler("/resend", [&handled](const TRecordedRequest&) {
            ++handled;
            return TCannedResponse{200, {}, "made"};
        });
        // The fault is used up by the first sending, so a second one is answered normally.
        if (c.Fault)
            Server->InjectFault("/resend", {*c.Fault, 503, 0, 1, {}});
        // Without a pool the client has no earlier connection to reuse.
        const auto pool = c.Reused ? std::make_shared<TConnectionPool>() : nullptr;
        if (c.Reused) {
            // Leaves an answered connection idle in the pool. The client is a temporary and is
            // gone by the end of the statement, so the next one can borrow it.
            ASSERT_EQ(NewHttpClient(pool)->Get(Url("/warm")).StatusCode, 200);
        }

        const THttpResponse response = NewHttpClient(pool)->Post(Url(c.Path), "note");
        EXPECT_EQ(response.StatusCode, 200);
        EXPECT_EQ(response.Body, "made");
        EXPECT_EQ(response.Resent, c.Resent);
        const auto sendings = RequestsTo("/resend");
        ASSERT_EQ(sendings.size(), c.Sendings);
        EXPECT_EQ(handled, c.Handled);
        for (const auto& sending : sendings)
            EXPECT_EQ(sending.Body, "note"); // the body went again in full
        if (c.Reused) {
            // Proves that the first sending did travel on the warm connection; otherwise the case
            // would pass without testing reuse.
            EXPECT_EQ(sendings.front().Connection, RequestsTo("/warm").front().Connection);
        }
        if (c.Sendings == 2) {
            // The second sending must use another connection, since the first was reset.
            EXPECT_NE(sendings[1].Connection, sendings[0].Connection);
        }
    }
}

// On a connection of its own libcurl does not send it again: the loss is the caller's to handle.
TEST_F(HttpClientTest, AResetOnAFreshConnectionIsNotSentAgain)
{
    Answer("/resend", {200, {}, "made"});
    // This fault lets the server handle the request and then drops the connection, so the error
    // alone does not tell the caller whether the note was made. A silent second sending could make
    // it twice.
    Server->InjectFault("/resend", {emulator::TFault::Kind::MadeThenReset, 503, 0, 1, {}});
    EXPECT_THROW(NewHttpClient()->Post(Url("/resend"), "note"), std::runtime_error);
    EXPECT_EQ(RequestsTo("/resend").size(), 1u);
}
