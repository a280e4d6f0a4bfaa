// P2P地震情報's API v2 on one port: the WebSocket push and the history endpoint with its
// documented parameters, order and rate limit.
#include "FeedEmulatorFixture.h"

#include <fstream>

using feedemutest::Request;
using feedemutest::TAuth;
using feedemutest::TWsClient;
using json = nlohmann::json;
using namespace std::chrono_literals;

namespace {

// A file that cannot be opened gives an empty string, on which json::parse then throws.
std::string Fixture(const std::string& name)
{
    std::ifstream in(std::string(FEED_FIXTURES_DIR) + "/" + name);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Takes the warning fixture as a template and replaces three members. The rest keeps the shape of
// code 556 even when another code is set, which is enough for tests that look at ids, codes and
// times.
json Object(const std::string& id, int code, const std::string& time)
{
    json object = json::parse(Fixture("p2pquake_556_warning.json"));
    object["id"] = id;
    object["code"] = code;
    object["time"] = time;
    return object;
}

class P2pquakeTest : public FeedEmulatorTest
{
protected:
    // Gives the ids in the order of the answer, so callers can compare sorting and paging
    // directly. Each call is one request in the emulator's count.
    std::vector<std::string> HistoryIds(const std::string& query)
    {
        const auto answer = Request("GET", P2p("/v2/history" + query), {}, TAuth::None);
        EXPECT_EQ(answer.Status, 200) << answer.Body;
        std::vector<std::string> ids;
        for (const auto& item : answer.Json)
            ids.push_back(item["id"]);
        return ids;
    }
};

TEST_F(P2pquakeTest, APushedObjectArrivesOnTheWebSocketAndStaysInTheHistory)
{
    TWsClient client(Emulator->CaFile());
    client.Open("wss://" + Emulator->P2pquakeHost().substr(std::string("https://").size()) + "/v2/ws");
    ASSERT_TRUE(client.WaitConnected());
    // The client being connected does not tell that the emulator has registered it, and a push
    // before that could find no receiver.
    ASSERT_TRUE(Emulator->WaitUntil([&] { return Emulator->P2pquakeConnections() == 1; }, 10s));

    const std::string warning = Fixture("p2pquake_556_warning.json");
    Emulator->SendP2pquake(warning);
    const json pushed = client.WaitText(1);
    EXPECT_EQ(pushed, json::parse(warning));
    EXPECT_EQ(HistoryIds("?codes=556"), std::vector<std::string>{json::parse(warning)["id"]});
}

TEST_F(P2pquakeTest, HistoryIsNewestFirstFilteredByCodesAndPaged)
{
    Emulator->AddP2pquakeHistory(Object("a", 556, "2024/01/01 16:10:20.100").dump());
    Emulator->AddP2pquakeHistory(Object("b", 551, "2024/01/01 16:15:00.000").dump());
    Emulator->AddP2pquakeHistory(Object("c", 556, "2024/01/01 16:10:30.500").dump());
    // Added last but timed between "a" and "c": the order must follow the time member, not the
    // arrival.
    Emulator->AddP2pquakeHistory(Object("d", 556, "2024/01/01 16:10:25.000").dump()); // arrived late

    EXPECT_EQ(HistoryIds(""), (std::vector<std::string>{"b", "c", "d", "a"}));
    EXPECT_EQ(HistoryIds("?codes=556"), (std::vector<std::string>{"c", "d", "a"}));
    EXPECT_EQ(HistoryIds("?codes=556&codes=551"), (std::vector<std::string>{"b", "c", "d", "a"}));
    EXPECT_EQ(HistoryIds("?codes=556&limit=2"), (std::vector<std::string>{"c", "d"}));
    // Limit and offset count after the filter: code 556 gives c, d, a, and skipping two leaves
    // only a.
    EXPECT_EQ(HistoryIds("?codes=556&limit=2&offset=2"), std::vector<std::string>{"a"});
    for (const char* bad : {"?limit=0", "?limit=101", "?offset=-1", "?codes=abc"})
        EXPECT_EQ(Request("GET", P2p(std::string("/v2/history") + bad), {}, TAuth::None).Status, 400) << bad;
    // Five lists and four refused queries: a request answered with 400 counts as well.
    EXPECT_EQ(Emulator->HistoryRequests(), 9);
}

TEST_F(P2pquakeTest, TheDefaultLimitIsTen)
{
    // Starting at 10 keeps the seconds two digits wide, from 10 to 21, so the times also sort
    // rightly as text. The newest is id11, and id1 and id0 fall outside the ten.
    for (int i = 0; i < 12; ++i)
        Emulator->AddP2pquakeHistory(
            Object("id" + std::to_string(i), 556, "2024/01/01 16:10:" + std::to_string(10 + i) + ".000").dump());
    const auto ids = HistoryIds("?codes=556");
    ASSERT_EQ(ids.size(), 10u);
    EXPECT_EQ(ids.front(), "id11");
}

TEST_F(P2pquakeTest, RefusedHistoryRequestsGet429WithRetryAfter)
{
    Emulator->AddP2pquakeHistory(Object("a", 556, "2024/01/01 16:10:20.100").dump());
    // Refuses just the next two requests. The third is answered normally, and the count of 3 below
    // includes the refused ones.
    Emulator->RefuseHistory(2);
    for (int i = 0; i < 2; ++i) {
        const auto refused = Request("GET", P2p("/v2/history?codes=556"), {}, TAuth::None);
        EXPECT_EQ(refused.Status, 429);
        EXPECT_EQ(refused.Header("Retry-After"), "1");
    }
    EXPECT_EQ(HistoryIds("?codes=556"), std::vector<std::string>{"a"});
    EXPECT_EQ(Emulator->HistoryRequests(), 3);
}

// The sixty requests have to fit within one minute for the next to be refused. Retry-After then
// names what is left of that minute, so it must lie between 1 and 60 seconds.
TEST_F(P2pquakeTest, MoreThanSixtyRequestsAMinuteAreRefused)
{
    for (int i = 0; i < 60; ++i)
        ASSERT_EQ(Request("GET", P2p("/v2/history?limit=1"), {}, TAuth::None).Status, 200) << i;
    const auto refused = Request("GET", P2p("/v2/history?limit=1"), {}, TAuth::None);
    EXPECT_EQ(refused.Status, 429);
    const auto wait = refused.Header("Retry-After");
    ASSERT_TRUE(wait.has_value());
    EXPECT_GE(std::stoi(*wait), 1);
    EXPECT_LE(std::stoi(*wait), 60);
}

TEST_F(P2pquakeTest, DropEndsTheConnectionsAndAnUnknownPathIsNotFound)
{
    TWsClient client(Emulator->CaFile());
    const std::string host = "wss://" + Emulator->P2pquakeHost().substr(std::string("https://").size());
    client.Open(host + "/v2/ws");
    ASSERT_TRUE(client.WaitConnected());
    ASSERT_TRUE(Emulator->WaitUntil([&] { return Emulator->P2pquakeConnections() == 1; }, 10s));
    Emulator->DropP2pquake();
    ASSERT_TRUE(client.WaitClosed());
    // No wait is needed here: once the client has seen the close, the emulator must already have
    // stopped counting the connection.
    EXPECT_EQ(Emulator->P2pquakeConnections(), 0);

    TWsClient wrongPath(Emulator->CaFile());
    wrongPath.Open(host + "/v1/ws");
    EXPECT_FALSE(wrongPath.WaitConnected());
    EXPECT_EQ(Request("GET", P2p("/v2/jma/quake"), {}, TAuth::None).Status, 404);
}

// The history-only item is added first. A WebSocket delivers in order, so had it been pushed, it
// would be the first text; "pushed" coming first shows that it was not.
TEST_F(P2pquakeTest, HistoryOnlyItemsAreNeverPushed)
{
    TWsClient client(Emulator->CaFile());
    client.Open("wss://" + Emulator->P2pquakeHost().substr(std::string("https://").size()) + "/v2/ws");
    ASSERT_TRUE(client.WaitConnected());
    ASSERT_TRUE(Emulator->WaitUntil([&] { return Emulator->P2pquakeConnections() == 1; }, 10s));
    Emulator->AddP2pquakeHistory(Object("missed", 556, "2024/01/01 16:10:20.100").dump());
    Emulator->SendP2pquake(Object("pushed", 556, "2024/01/01 16:10:21.100").dump());
    const json first = client.WaitText(1);
    EXPECT_EQ(first["id"], "pushed");
    EXPECT_EQ(HistoryIds("?codes=556"), (std::vector<std::string>{"pushed", "missed"}));
    EXPECT_THROW(Emulator->AddP2pquakeHistory("not json"), std::invalid_argument);
}

} // namespace
