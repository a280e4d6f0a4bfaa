// Kept-alive connections as pooling clients see them: counted, closed when idle, closed by Stop.
#include "CurlFetch.h"
#include "WaitUntil.h"
#include "emulator/Emulator.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

using emulatortest::FetchReply;
using emulatortest::FetchRequest;
using emulatortest::HeaderValue;
using emulatortest::TCurlSession;

namespace {

// The server is built but not started, so that each test can choose its settings before calling
// Start.
class EmulatorConnectionTest : public ::testing::Test
{
protected:
    // A failed transfer is reported with its path but does not end the test. The HTTP status is
    // left for the caller to check.
    FetchReply Get(TCurlSession& session, const std::string& path, const std::string& method = "GET")
    {
        FetchRequest request;
        request.Url = Server.BaseUrl() + path;
        request.Method = method;
        FetchReply reply = session.Fetch(request);
        EXPECT_EQ(reply.Code, CURLE_OK) << path;
        return reply;
    }

    // The connection serial of every recorded request, in arrival order.
    std::vector<int> Connections() const
    {
        std::vector<int> serials;
        for (const auto& request : Server.Requests())
            serials.push_back(request.Connection);
        return serials;
    }

    emulator::TEmulator Server;
};

TEST_F(EmulatorConnectionTest, ManyRequestsShareOneConnectionAndASecondClientGetsTheNext)
{
    Server.Start();
    TCurlSession first(Server.CaFile());
    constexpr int Requests = 8; // more than the server library's own limit per connection
    // Only the first pass may open a connection; the other seven must reuse it, so curl reports 0
    // for them.
    for (int i = 0; i < Requests; ++i)
        EXPECT_EQ(Get(first, "/first").NewConnections, i == 0 ? 1 : 0) << i;
    EXPECT_EQ(Server.ConnectionsAccepted(), 1);

    TCurlSession second(Server.CaFile());
    EXPECT_EQ(Get(second, "/second").NewConnections, 1);
    EXPECT_EQ(Get(first, "/first").NewConnections, 0); // the first one is still kept alive

    const auto recorded = Server.Requests();
    // Eight requests from the loop and two after it make ten. The assertion stops the test here on
    // a shortfall, since the indexing below would run past the end.
    ASSERT_EQ(recorded.size(), Requests + 2u);
    for (int i = 0; i < Requests; ++i) {
        EXPECT_EQ(recorded[i].Connection, 1) << i;
        // The total is the one at the time of the request: these entries still say 1 although a
        // second connection was accepted later.
        EXPECT_EQ(recorded[i].ConnectionsAccepted, 1) << i;
    }
    EXPECT_EQ(recorded[Requests].Path, "/second");
    EXPECT_EQ(recorded[Requests].Connection, 2);
    EXPECT_EQ(recorded[Requests].ConnectionsAccepted, 2);
    // The last request tells the two fields apart: it travelled on connection 1 when 2 had been
    // accepted.
    EXPECT_EQ(recorded[Requests + 1].Connection, 1);
    EXPECT_EQ(recorded[Requests + 1].ConnectionsAccepted, 2);
    EXPECT_EQ(Server.ConnectionsAccepted(), 2);
    EXPECT_EQ(Server.OpenConnections(), 2);
}

TEST_F(EmulatorConnectionTest, AnIdleConnectionIsClosedByTheServerAndTheNextRequestOpensANewOne)
{
    Server.SetIdleClose(std::chrono::seconds(1));
    Server.Start();
    TCurlSession client(Server.CaFile());
    const FetchReply first = Get(client, "/a");
    // rfind with position 0 tests only the start of the text, so 0 means the prefix matches. The
    // comma in the prefix keeps a value such as timeout=10 from passing.
    EXPECT_EQ(HeaderValue(first.Headers, "Keep-Alive").rfind("timeout=1,", 0), 0u)
        << HeaderValue(first.Headers, "Keep-Alive");

    // Polling the server's own count avoids guessing a sleep length. If the connection were still
    // open, the next request could reuse it and the checks below would mean nothing.
    ASSERT_TRUE(testsupport::WaitUntil([this] { return Server.OpenConnections() == 0; }));
    EXPECT_EQ(Get(client, "/b").NewConnections, 1);
    EXPECT_EQ(Connections(), (std::vector<int>{1, 2}));
    EXPECT_EQ(Server.ConnectionsAccepted(), 2);
}

TEST_F(EmulatorConnectionTest, IdleCloseZeroClosesEveryConnectionAfterItsAnswer)
{
    Server.SetIdleClose(std::chrono::seconds(0));
    Server.Start();
    TCurlSession client(Server.CaFile());
    for (int i = 0; i < 3; ++i) {
        const FetchReply reply = Get(client, "/once");
        // The answer itself announces the close, so the client knows not to reuse the connection
        // and each of the three requests opens its own.
        EXPECT_EQ(HeaderValue(reply.Headers, "Connection"), "close") << i;
        EXPECT_EQ(reply.NewConnections, 1) << i;
    }
    EXPECT_EQ(Connections(), (std::vector<int>{1, 2, 3}));
    // The client can have its reply before the server has finished closing, so the count is waited
    // for instead of read once.
    EXPECT_TRUE(testsupport::WaitUntil([this] { return Server.OpenConnections() == 0; }));
}

TEST_F(EmulatorConnectionTest, StopClosesIdleAndSilentConnectionsAtOnce)
{
    // Sixty seconds is well above the ten allowed for Stop below, so a Stop that sat out the idle
    // time would fail the test.
    Server.SetIdleClose(std::chrono::seconds(60));
    const int port = Server.Start();
    TCurlSession client(Server.CaFile());
    Get(client, "/idle");

    // A client that connected and never began its handshake.
    const int silent = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(silent, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(silent, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    // connect can succeed as soon as the kernel has queued the connection, before the server
    // accepts it. Waiting for the count of 2 makes sure Stop has both an idle and a silent
    // connection to close.
    ASSERT_TRUE(testsupport::WaitUntil([this] { return Server.ConnectionsAccepted() == 2; }));
    EXPECT_EQ(Server.OpenConnections(), 2);

    const auto before = std::chrono::steady_clock::now();
    // Stop runs on another thread so that the wait can have a limit. The guard of 90 seconds
    // exceeds the idle time of 60, so a Stop that merely waits for idle connections still returns
    // and is then caught by the ten-second check.
    auto stopped = std::async(std::launch::async, [this] { Server.Stop(); });
    ASSERT_EQ(stopped.wait_for(std::chrono::seconds(90)), std::future_status::ready); // only a guard
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(10));
    EXPECT_EQ(Server.OpenConnections(), 0);

    // The server's side is gone: the silent client reads the end of the stream, not a wait.
    pollfd readable{silent, POLLIN, 0};
    // poll also returns 1 for an end of stream or a reset, and a timeout would give 0. Once it has
    // reported the socket, recv has something to return and does not block.
    EXPECT_EQ(poll(&readable, 1, 30000), 1);
    char byte = 0;
    // 0 is an orderly close and -1 a reset; either will do, but a received byte will not.
    EXPECT_LE(recv(silent, &byte, 1, 0), 0);
    close(silent);
}

TEST_F(EmulatorConnectionTest, CountsStartAfreshWithEachStart)
{
    Server.Start();
    TCurlSession client(Server.CaFile());
    Get(client, "/a");
    Server.Stop();
    // With the first run's request gone, the list {1} below shows that serials began again instead
    // of going on to 2.
    Server.ClearRequests();
    Server.Start();
    EXPECT_EQ(Server.ConnectionsAccepted(), 0);
    // A new session takes the CA path as it is after the restart and holds no connection from the
    // first run.
    TCurlSession again(Server.CaFile());
    Get(again, "/b");
    EXPECT_EQ(Connections(), (std::vector<int>{1}));
    EXPECT_EQ(Server.ConnectionsAccepted(), 1);
}

TEST_F(EmulatorConnectionTest, IdleCloseOutOfRangeIsRefused)
{
    EXPECT_THROW(Server.SetIdleClose(std::chrono::seconds(-1)), std::invalid_argument);
    EXPECT_THROW(Server.SetIdleClose(emulator::TEmulator::MaxIdleClose + std::chrono::seconds(1)),
                 std::invalid_argument);
    // The upper bound is inclusive: the maximum itself is accepted and one second more is refused.
    EXPECT_NO_THROW(Server.SetIdleClose(emulator::TEmulator::MaxIdleClose));
}

TEST_F(EmulatorConnectionTest, TheApiDescriptionKeepsAConnectionWarmWithoutAuthorisation)
{
    Server.EnableOAuth({});
    Server.EnableApi();
    Server.Start();
    TCurlSession client(Server.CaFile());
    // OAuth is switched on and this request carries no Authorization header, so the 200 shows that
    // the path needs none.
    const FetchReply got = Get(client, "/2/openapi.json");
    EXPECT_EQ(got.Status, 200);
    EXPECT_EQ(HeaderValue(got.Headers, "Content-Type"), "application/json");
    const auto document = nlohmann::json::parse(got.Body);
    EXPECT_TRUE(document.contains("openapi")) << got.Body;

    const FetchReply head = Get(client, "/2/openapi.json", "HEAD");
    EXPECT_EQ(head.Status, 200);
    EXPECT_EQ(head.NewConnections, 0);
    EXPECT_EQ(HeaderValue(head.Headers, "Content-Type"), "application/json");
    // HEAD must announce the length that GET delivered while sending no body itself.
    EXPECT_EQ(HeaderValue(head.Headers, "Content-Length"), std::to_string(got.Body.size()));
    EXPECT_EQ(head.Body, "");

    FetchRequest post;
    post.Url = Server.BaseUrl() + "/2/openapi.json";
    post.Method = "POST";
    // Another method on the same path is not served, yet it is recorded and leaves the connection
    // open, as the three equal serials below confirm.
    EXPECT_EQ(client.Fetch(post).Status, 404);

    const auto recorded = Server.Requests();
    ASSERT_EQ(recorded.size(), 3u);
    EXPECT_EQ(recorded[0].Method, "GET");
    EXPECT_EQ(recorded[1].Method, "HEAD");
    EXPECT_EQ(recorded[1].Path, "/2/openapi.json");
    EXPECT_EQ(Connections(), (std::vector<int>{1, 1, 1}));
}

} // namespace
