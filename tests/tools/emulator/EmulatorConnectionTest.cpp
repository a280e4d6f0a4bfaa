// Connections as pooling clients see them: each counted once, each request named by its connection.
#include "CurlFetch.h"
#include "Emulator.h"

#include <gtest/gtest.h>

using emulatortest::FetchReply;
using emulatortest::FetchRequest;
using emulatortest::TCurlSession;

namespace {

class EmulatorConnectionTest : public ::testing::Test
{
protected:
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
    constexpr int Requests = 2;
    for (int i = 0; i < Requests; ++i)
        EXPECT_EQ(Get(first, "/first").NewConnections, i == 0 ? 1 : 0) << i;
    EXPECT_EQ(Server.ConnectionsAccepted(), 1);

    TCurlSession second(Server.CaFile());
    EXPECT_EQ(Get(second, "/second").NewConnections, 1);
    EXPECT_EQ(Get(first, "/first").NewConnections, 0); // the first one is still kept alive

    const auto recorded = Server.Requests();
    ASSERT_EQ(recorded.size(), Requests + 2u);
    for (int i = 0; i < Requests; ++i) {
        EXPECT_EQ(recorded[i].Connection, 1) << i;
        EXPECT_EQ(recorded[i].ConnectionsAccepted, 1) << i;
    }
    EXPECT_EQ(recorded[Requests].Path, "/second");
    EXPECT_EQ(recorded[Requests].Connection, 2);
    EXPECT_EQ(recorded[Requests].ConnectionsAccepted, 2);
    EXPECT_EQ(recorded[Requests + 1].Connection, 1);
    EXPECT_EQ(recorded[Requests + 1].ConnectionsAccepted, 2);
    EXPECT_EQ(Server.ConnectionsAccepted(), 2);
    EXPECT_EQ(Server.OpenConnections(), 2);
}

TEST_F(EmulatorConnectionTest, CountsStartAfreshWithEachStart)
{
    Server.Start();
    TCurlSession client(Server.CaFile());
    Get(client, "/a");
    Server.Stop();
    Server.ClearRequests();
    Server.Start();
    EXPECT_EQ(Server.ConnectionsAccepted(), 0);
    TCurlSession again(Server.CaFile());
    Get(again, "/b");
    EXPECT_EQ(Connections(), (std::vector<int>{1}));
    EXPECT_EQ(Server.ConnectionsAccepted(), 1);
}

} // namespace
