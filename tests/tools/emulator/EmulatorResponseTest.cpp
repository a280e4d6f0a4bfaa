// Canned answers, encodings, delays, stalls and handlers as a real TLS client sees them.
#include "CurlFetch.h"
#include "FaultPlan.h"
#include "emulator/Emulator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

using emulator::TBodyEncoding;
using emulator::TCannedResponse;
using emulatortest::Fetch;
using emulatortest::FetchReply;
using emulatortest::FetchRequest;
using emulatortest::HeaderList;
using emulatortest::HeadersNamed;
using emulatortest::HeaderValue;

namespace {

// Starts an emulator server for the fixture tests, sets it up through the same object and checks
// what a curl client receives from it. A test stores a canned response, a handler or a fault under
// a path, sends requests with Get, and compares the reply, and in some tests the server's request
// log, with what was set. That set-up and the log live in the server member, so the order of calls
// inside a test matters: faults count requests and the log grows as they arrive. The command line
// fault test needs no server and only feeds texts to the parser.
const std::string NotFoundBody = R"({"errors":[{"message":"Sorry, that page does not exist","code":34}]})";

// gtest builds a new fixture object for each test, so responses, handlers, faults and recorded
// requests cannot leak from one test into the next. There is no TearDown: unless a test calls Stop
// itself, ending the server is left to the destructor of Server.
class EmulatorResponseTest : public ::testing::Test
{
protected:
    // Must come before the test body, because Get asks the running server for its base URL and CA
    // file.
    void SetUp() override { Server.Start(); }

    // Takes the request by value: Url is overwritten on the copy, so a test can pass the same
    // request again for another path. The path may carry a query, as in "/echo?x=1".
    FetchReply Get(const std::string& path, FetchRequest request = {})
    {
        request.Url = Server.BaseUrl() + path;
        return Fetch(request, Server.CaFile());
    }

    emulator::TEmulator Server;
};

TEST_F(EmulatorResponseTest, CannedStatusHeadersAndBodyReachTheClient)
{
    TCannedResponse canned;
    canned.Status = 403;
    // Set-Cookie appears twice with another header in between, so the check below fails if the
    // server merges equal names, keeps only one of them or changes their order.
    canned.Headers = {{"Content-Type", "application/json"},
                      {"Set-Cookie", "a=1; Path=/"},
                      {"x-rate-limit-limit", "300"},
                      {"Set-Cookie", "b=2; Path=/"}};
    canned.Body = "{\"detail\":\"Forbidden\"}";
    Server.SetResponse("/2/tweets", canned);

    // The response was stored for a path without naming a method, so all four methods have to get
    // the same answer.
    for (const std::string method : {"GET", "POST", "PUT", "DELETE"}) {
        SCOPED_TRACE(method);
        FetchRequest request;
        request.Method = method;
        const FetchReply reply = Get("/2/tweets", request);
        ASSERT_EQ(reply.Code, CURLE_OK);
        EXPECT_EQ(reply.Status, 403);
        EXPECT_EQ(reply.Body, canned.Body);
        EXPECT_EQ(HeaderValue(reply.Headers, "Content-Type"), "application/json");
        EXPECT_EQ(HeaderValue(reply.Headers, "x-rate-limit-limit"), "300");
        EXPECT_EQ(HeadersNamed(reply.Headers, "Set-Cookie"),
                  (HeaderList{{"Set-Cookie", "a=1; Path=/"}, {"Set-Cookie", "b=2; Path=/"}}));
        EXPECT_EQ(HeaderValue(reply.Headers, "Content-Encoding"), "");
    }
}

TEST_F(EmulatorResponseTest, TextBodyIsNotCompressedBehindTheTestsBack)
{
    TCannedResponse canned;
    canned.Headers = {{"Content-Type", "application/json"}};
    // 2000 equal bytes shrink very well and the client offers gzip and deflate, so a server that
    // compressed on its own initiative would show up here. DecodeBody stays unset, so the bytes
    // are compared as they were received.
    canned.Body = std::string(2000, 'x');
    Server.SetResponse("/plain", canned);

    FetchRequest request;
    request.Headers = {"Accept-Encoding: gzip deflate"};
    const FetchReply reply = Get("/plain", request);
    ASSERT_EQ(reply.Code, CURLE_OK);
    EXPECT_EQ(HeaderValue(reply.Headers, "Content-Encoding"), "");
    EXPECT_EQ(reply.Body, canned.Body);
}

TEST_F(EmulatorResponseTest, UnknownPathGivesTheServiceLikeNotFound)
{
    // One registered path gives the lookups below something to match wrongly: "/known/child" would
    // succeed with prefix matching and "/KNOWN" with matching that ignores case.
    Server.SetResponse("/known", TCannedResponse{});
    for (const std::string path : {"/", "/unknown", "/known/child", "/KNOWN"}) {
        SCOPED_TRACE(path);
        const FetchReply reply = Get(path);
        ASSERT_EQ(reply.Code, CURLE_OK);
        EXPECT_EQ(reply.Status, 404);
        EXPECT_EQ(reply.Body, NotFoundBody);
        EXPECT_EQ(HeaderValue(reply.Headers, "Content-Type"), "application/json; charset=utf-8");
    }
}

TEST_F(EmulatorResponseTest, ClearedResponsesFallBackToNotFound)
{
    Server.SetResponse("/gone", TCannedResponse{});
    // Proves that the response was in force, with 200 as the default status. Without this step the
    // 404 below could also mean that it had never been stored.
    ASSERT_EQ(Get("/gone").Status, 200);
    Server.ClearResponses();
    EXPECT_EQ(Get("/gone").Status, 404);
}

struct EncodingCase
{
    TBodyEncoding Encoding;
    std::string HeaderValue;
    unsigned char FirstByte; // gzip magic 0x1f; zlib header 0x78 for the default window
};

// gtest finds this overload by the argument's type and uses it to print the parameter, giving
// "gzip" in a failure message instead of a dump of the struct's bytes.
void PrintTo(const EncodingCase& encoding, std::ostream* out)
{
    *out << encoding.HeaderValue;
}

// Inherits the running server and Get from the plain fixture and adds only GetParam, so the tests
// of the base class are not repeated per encoding.
class EmulatorEncodingTest : public EmulatorResponseTest, public ::testing::WithParamInterface<EncodingCase>
{
};

TEST_P(EmulatorEncodingTest, CompressedBodyDecodesToTheOriginal)
{
    TCannedResponse canned;
    canned.Headers = {{"Content-Type", "application/json"}};
    canned.Body = R"({"data":{"id":"1","text":"こんにちは"}})" + std::string(500, 'z');
    canned.Encoding = GetParam().Encoding;
    Server.SetResponse("/enc", canned);

    // The first fetch leaves the body undecoded to look at the bytes on the wire. The second one
    // lets the client decode them, which shows that the header and the compressed data agree.
    const FetchReply raw = Get("/enc");
    ASSERT_EQ(raw.Code, CURLE_OK);
    EXPECT_EQ(HeaderValue(raw.Headers, "Content-Encoding"), GetParam().HeaderValue);
    // Has to be an ASSERT: reading Body[0] below is only meaningful when the body has at least one
    // byte.
    ASSERT_FALSE(raw.Body.empty());
    EXPECT_NE(raw.Body, canned.Body);
    EXPECT_EQ(static_cast<unsigned char>(raw.Body[0]), GetParam().FirstByte);

    FetchRequest decoding;
    decoding.DecodeBody = true;
    const FetchReply decoded = Get("/enc", decoding);
    ASSERT_EQ(decoded.Code, CURLE_OK);
    EXPECT_EQ(decoded.Body, canned.Body);
}

// The lambda turns the header value into the test's suffix, so the two runs end in "/gzip" and
// "/deflate". gtest requires these suffixes to be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Encodings, EmulatorEncodingTest,
                         ::testing::Values(EncodingCase{TBodyEncoding::Gzip, "gzip", 0x1f},
                                           EncodingCase{TBodyEncoding::Deflate, "deflate", 0x78}),
                         [](const auto& info) { return info.param.HeaderValue; });

TEST_F(EmulatorResponseTest, DelayedAnswerComesAfterTheDelay)
{
    TCannedResponse canned;
    canned.Body = "late";
    canned.DelayMs = 300;
    Server.SetResponse("/slow", canned);

    // steady_clock never goes backwards, so a change of the system time during the wait cannot
    // distort the measured span.
    const auto before = std::chrono::steady_clock::now();
    const FetchReply reply = Get("/slow");
    const auto waited = std::chrono::steady_clock::now() - before;
    ASSERT_EQ(reply.Code, CURLE_OK);
    EXPECT_EQ(reply.Body, "late");
    EXPECT_GE(waited, std::chrono::milliseconds(300)); // a lower bound: the server must have held it
}

TEST_F(EmulatorResponseTest, StalledRequestEndsWithTheClientTimeOutAndStopStillReturns)
{
    TCannedResponse canned;
    canned.Stall = true;
    Server.SetResponse("/stall", canned);

    FetchRequest request;
    // The server never answers this path, so the client's own limit of half a second is what ends
    // the call.
    request.TimeoutMs = 500;
    const FetchReply reply = Get("/stall", request);
    EXPECT_EQ(reply.Code, CURLE_OPERATION_TIMEDOUT);
    // A request is logged even though it gets no answer. The second part of this test relies on
    // that to know when its waiting client has arrived.
    ASSERT_EQ(Server.Requests().size(), 1u);
    EXPECT_EQ(Server.Requests()[0].Path, "/stall");

    // A client still waiting while Stop runs must not keep Stop from returning either.
    auto waiting = std::async(std::launch::async, [this] {
        FetchRequest patient;
        // Far longer than the 30 second waits below, so if this client finishes within them, it
        // was Stop that released it and not its own time-out.
        patient.TimeoutMs = 60000;
        return Get("/stall", patient);
    });
    // Stop may only run once the second request has been logged; otherwise it could finish before
    // the client connects, and the case of a stalled request during Stop would not be tested.
    while (Server.Requests().size() < 2)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    // Only a guard against hanging the whole run: Stop is expected back at once.
    auto stopped = std::async(std::launch::async, [this] { Server.Stop(); });
    EXPECT_EQ(stopped.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(waiting.wait_for(std::chrono::seconds(30)), std::future_status::ready);
}

TEST_F(EmulatorResponseTest, RedirectChainCarriesTheCookieSetOnTheRedirect)
{
    TCannedResponse redirect;
    redirect.Status = 302;
    // Location is relative, so the client has to resolve it against the URL it just asked for. The
    // cookie comes with the 302 itself and not with the final page.
    redirect.Headers = {{"Location", "/next"}, {"Set-Cookie", "session=abc; Path=/"}};
    Server.SetResponse("/start", redirect);
    TCannedResponse target;
    target.Body = "arrived";
    Server.SetResponse("/next", target);

    FetchRequest request;
    request.FollowRedirects = true;
    const FetchReply reply = Get("/start", request);
    ASSERT_EQ(reply.Code, CURLE_OK);
    EXPECT_EQ(reply.Status, 200);
    EXPECT_EQ(reply.Body, "arrived");

    const auto recorded = Server.Requests();
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(recorded[0].Path, "/start");
    EXPECT_EQ(recorded[1].Path, "/next");
    // Only the name and value come back: "session=abc; Path=/" is sent as "session=abc", because
    // Path is an instruction to the client about where to return the cookie.
    EXPECT_EQ(HeaderValue(recorded[1].Headers, "Cookie"), "session=abc");
}

TEST_F(EmulatorResponseTest, HandlerAnswersFromTheRequestAndCannedResponseWinsOverIt)
{
    // The handler is found by the path alone and sees the query without its question mark: a POST
    // of "payload" to "/echo?x=1" yields "POST x=1 payload".
    Server.SetHandler("/echo", [](const emulator::TRecordedRequest& request) {
        TCannedResponse answer;
        answer.Status = 201;
        answer.Body = request.Method + " " + request.Query + " " + request.Body;
        return answer;
    });
    FetchRequest post;
    post.Method = "POST";
    post.Body = "payload";
    FetchReply reply = Get("/echo?x=1", post);
    EXPECT_EQ(reply.Status, 201);
    EXPECT_EQ(reply.Body, "POST x=1 payload");

    TCannedResponse canned;
    canned.Body = "canned";
    Server.SetResponse("/echo", canned);
    reply = Get("/echo", post);
    // The canned answer keeps the default status 200 while the handler gives 201, so the status
    // alone tells which of the two replied.
    EXPECT_EQ(reply.Status, 200);
    EXPECT_EQ(reply.Body, "canned");

    // Removes canned responses only. The handler under the same path stays registered and answers
    // again.
    Server.ClearResponses();
    EXPECT_EQ(Get("/echo", post).Status, 201);
}

TEST_F(EmulatorResponseTest, FailingHandlerGivesServerErrorAndTheServerGoesOn)
{
    // The return type is spelled out because the body only throws: a deduced type would be void,
    // which does not fit a handler that returns a response.
    Server.SetHandler("/broken", [](const emulator::TRecordedRequest&) -> TCannedResponse {
        throw std::runtime_error("handler failed");
    });
    EXPECT_EQ(Get("/broken").Status, 500);
    // An ordinary 404 after the exception shows that the server still accepts requests and answers
    // them by its normal rules.
    EXPECT_EQ(Get("/other").Status, 404);
}

} // namespace

namespace {

TEST_F(EmulatorResponseTest, FaultsFailTheNamedRequestsOfAPathPatternThenStop)
{
    Server.SetResponse("/media/*/append", TCannedResponse{200, {}, "ok"});
    Server.SetResponse("/media/append", TCannedResponse{200, {}, "plain"});
    // Skips 1 matching request, then fails the next 2 with 503. Of the paths below,
    // "/media/1/append" uses up the skip, "/media/append" does not match and changes nothing, 2
    // and 3 fail, and 4 gets the canned 200 again. The star stands for exactly one path segment,
    // so "/media/1/2/append" finds no canned response either and ends in 404.
    Server.InjectFault("/media/*/append", emulator::TFault{emulator::TFault::Kind::Status, 503, 1, 2, {}});
    const std::pair<const char*, long> expected[] = {
        {"/media/1/append", 200}, {"/media/append", 200},   // a path the pattern does not name: not counted
        {"/media/2/append", 503}, {"/media/3/append", 503}, //
        {"/media/4/append", 200}, {"/media/1/2/append", 404},
    };
    for (const auto& [path, status] : expected) {
        const FetchReply reply = Get(path);
        EXPECT_EQ(reply.Status, status) << path;
        if (status == 503) {
            EXPECT_EQ(
                reply.Body,
                R"({"title":"Service Unavailable","detail":"Service Unavailable","type":"about:blank","status":503})");
        }
    }
    EXPECT_EQ(Server.Requests().size(), std::size(expected)); // failed requests are recorded too

    // With skip 0 and count 1 only the next matching request stalls. The one after it is answered
    // from the canned response, which was never removed.
    Server.InjectFault("/media/*/append", emulator::TFault{emulator::TFault::Kind::Stall, 0, 0, 1, {}});
    FetchRequest brief;
    brief.TimeoutMs = 500;
    EXPECT_EQ(Get("/media/5/append", brief).Code, CURLE_OPERATION_TIMEDOUT);
    EXPECT_EQ(Get("/media/6/append").Status, 200);
}

} // namespace

namespace {

TEST_F(EmulatorResponseTest, AResetGivesNoAnswerAndACutAnswerBreaksOffAfterItWasHandled)
{
    int handled = 0;
    Server.SetHandler("/2/tweets", [&handled](const emulator::TRecordedRequest&) {
        ++handled;
        return TCannedResponse{201, {}, std::string(1000, 'x')};
    });
    // Both faults count the same requests. Request 1 is reset and also uses up the cut's skip of
    // 1, request 2 is cut, and request 3 finds both used up and gets the handler's 201.
    Server.InjectFault("/2/tweets", emulator::TFault{emulator::TFault::Kind::Reset, 0, 0, 1, {}});
    Server.InjectFault("/2/tweets", emulator::TFault{emulator::TFault::Kind::Cut, 0, 1, 1, {}});
    const FetchReply reset = Get("/2/tweets");
    EXPECT_NE(reset.Code, CURLE_OK);
    // Status 0 means that no status line arrived at all, unlike the cut below, where curl reports
    // a body shorter than announced.
    EXPECT_EQ(reset.Status, 0);
    EXPECT_EQ(handled, 0); // dropped before it was handled
    const FetchReply cut = Get("/2/tweets");
    EXPECT_EQ(cut.Code, CURLE_PARTIAL_FILE);
    EXPECT_EQ(handled, 1); // handled, its answer lost on the way
    EXPECT_EQ(Get("/2/tweets").Status, 201);
    EXPECT_EQ(Server.Requests().size(), 3u);
}

TEST(FaultSpec, CommandLineFaultsAreReadOrRefused)
{
    using emulator::TFault;
    // Rows with Valid set to false still need values for the remaining fields, but the loop leaves
    // before comparing them.
    struct Case
    {
        const char* Text;
        bool Valid;
        std::string Path;
        TFault::Kind Kind;
        int Status, Skip, Count;
    };
    const Case cases[] = {
        {"/2/tweets:503", true, "/2/tweets", TFault::Kind::Status, 503, 0, 1},
        {"/2/media/upload/*/append:500:2:3", true, "/2/media/upload/*/append", TFault::Kind::Status, 500, 2, 3},
        {"/2/tweets:reset:1", true, "/2/tweets", TFault::Kind::Reset, 503, 1, 1},
        {"/2/tweets:stall", true, "/2/tweets", TFault::Kind::Stall, 503, 0, 1},
        {"/2/tweets:cut:0:2", true, "/2/tweets", TFault::Kind::Cut, 503, 0, 2},
        {"/2/tweets:slow:3", true, "/2/tweets", TFault::Kind::Slow, 503, 3, 1},
        {"/api/notes/create:made-then-reset", true, "/api/notes/create", TFault::Kind::MadeThenReset, 503, 0, 1},
        {"2/tweets:503", false, "", TFault::Kind::Status, 0, 0, 0},
        {"/2/tweets", false, "", TFault::Kind::Status, 0, 0, 0},
        {"/2/tweets:200", false, "", TFault::Kind::Status, 0, 0, 0},
        {"/2/tweets:503:-1", false, "", TFault::Kind::Status, 0, 0, 0},
        {"/2/tweets:503:0:0", false, "", TFault::Kind::Status, 0, 0, 0},
        {"/2/tweets:503:0:1:9", false, "", TFault::Kind::Status, 0, 0, 0},
        {"/2/tweets:boom", false, "", TFault::Kind::Status, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        const auto parsed = emulator::ParseFaultSpec(c.Text);
        // ASSERT leaves the test on a mismatch, so past this line a missing value can only belong
        // to a row that expects refusal.
        ASSERT_EQ(parsed.has_value(), c.Valid);
        if (!parsed)
            continue;
        EXPECT_EQ(parsed->first, c.Path);
        EXPECT_EQ(parsed->second.Type, c.Kind);
        EXPECT_EQ(parsed->second.Status, c.Status);
        EXPECT_EQ(parsed->second.Skip, c.Skip);
        EXPECT_EQ(parsed->second.Count, c.Count);
    }
}

} // namespace
