// Connections kept per client object: reused by its posts and uploads, sent again on a fresh one
// when the server had just closed a kept one, and kept warm ahead of need with a HEAD of the
// service's public API description. The pool and the keeper themselves are tested in tests/http.
#include "PostingFixture.h"
#include "UiThread.h"
#include "WaitUntil.h"

#include <set>

using emulator::TFault;

namespace {

std::set<int> ConnectionsOf(const std::vector<emulator::TRecordedRequest>& requests)
{
    std::set<int> serials;
    for (const auto& r : requests)
        serials.insert(r.Connection);
    return serials;
}

TKeepWarmSettings KeepingWarm(std::chrono::seconds minInterval)
{
    TKeepWarmSettings settings;
    settings.Enabled = true;
    settings.MinInterval = minInterval;
    return settings;
}

// An authorised client against an emulator that closes idle connections after IdleClose.
template <int IdleCloseSeconds> class IdleClosingSuite : public AuthorizedClientSuite
{
public:
    static void SetUpTestSuite()
    {
        Server = new emulator::TEmulator;
        Server->SetIdleClose(std::chrono::seconds(IdleCloseSeconds));
        Server->Start(0);
        testsupport::UseEmulatorHosts(*Server);
    }

protected:
    TPostOutcome PostWithRetry(const std::string& text, const std::string& file = {})
    {
        UiThread ui;
        TPostOutcome result;
        Client.SetPostOutcomeEvent([&result](const TPostOutcome& outcome) { result = outcome; });
        Client.PostTweet(text, file, false, MakeResultEvent([](const std::string&, bool) {}),
                         TPostRetry{3, std::chrono::steady_clock::now() + std::chrono::seconds(30)});
        EXPECT_TRUE(WaitForWorkers(Client));
        return result;
    }

    std::vector<emulator::TRecordedRequest> KeepWarmRequests() const { return RequestsTo("/2/openapi.json"); }
};

class KeptConnectionTest : public IdleClosingSuite<60>
{
};
class IdleCloseTest : public IdleClosingSuite<1>
{
};
class CloseAfterEachAnswerTest : public IdleClosingSuite<0>
{
};

} // namespace

TEST_F(KeptConnectionTest, PostsAndTheirMediaGoOverTheConnectionTheClientAlreadyHas)
{
    const int opened = Server->ConnectionsAccepted(); // the authorisation left one open
    const auto picture = Folder / "map.png";
    WriteMedia(picture, 2000);
    Client.v2_RefreshedAt = SystemNow(); // no renewal on the way
    EXPECT_TRUE(PostWithRetry("text alone").Posted);
    EXPECT_TRUE(PostWithRetry("with its map", picture.string()).Posted);
    EXPECT_EQ(Server->ConnectionsAccepted(), opened);
    auto requests = RequestsTo("/2/tweets");
    const auto uploads = RequestsTo("/1.1/media/upload.json");
    requests.insert(requests.end(), uploads.begin(), uploads.end());
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(ConnectionsOf(requests).size(), 1u);
}

TEST_F(KeptConnectionTest, ARequestTheServerDroppedOnAKeptConnectionGoesOutAgainAtOnceAsTheSameAttempt)
{
    EXPECT_TRUE(PostWithRetry("first").Posted);
    Server->ClearRequests();
    // The server takes the kept connection down unanswered, as one that had just closed it would.
    Server->InjectFault("/2/tweets", TFault{TFault::Kind::Reset, 0, 0, 1, {}});
    const auto start = std::chrono::steady_clock::now();
    const TPostOutcome outcome = PostWithRetry("second, over the kept one");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)); // no back-off
    EXPECT_TRUE(outcome.Posted);
    EXPECT_EQ(outcome.Attempts, 1);
    const auto sent = RequestsTo("/2/tweets");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_NE(sent[0].Connection, sent[1].Connection);
    EXPECT_TRUE(Log.Errors.empty());
}

TEST_F(IdleCloseTest, APostAfterTheServerClosedTheIdleConnectionSucceedsOnItsFirstAttempt)
{
    EXPECT_TRUE(PostWithRetry("before the quiet").Posted);
    ASSERT_TRUE(testsupport::WaitUntil([] { return Server->OpenConnections() == 0; }));
    const TPostOutcome outcome = PostWithRetry("after the quiet");
    EXPECT_TRUE(outcome.Posted);
    EXPECT_EQ(outcome.Attempts, 1);
    const auto sent = RequestsTo("/2/tweets");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_NE(sent[0].Connection, sent[1].Connection);
}

TEST_F(KeptConnectionTest, ANewClientKeptWarmPostsOverTheConnectionOpenedAheadOfNeed)
{
    TWrenpost2 fresh{Log.Host()};
    fresh.Set_v1_Tokens(Client.v1_Tokens());
    fresh.Set_v2_Tokens(Client.v2_Tokens());
    fresh.SetKeepWarm(KeepingWarm(std::chrono::seconds(15)));
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        const auto state = fresh.ConnectionPool()->State(Server->BaseUrl(), Server->CaFile());
        return state.Busy == 0 && !state.IdleSockets.empty();
    }));
    const int opened = Server->ConnectionsAccepted();
    UiThread ui;
    ResultProbe probe;
    fresh.PostTweet("over the warm connection", "", false, probe.Event());
    ASSERT_TRUE(WaitForWorkers(fresh));
    ASSERT_EQ(Server->Tweets().back().Text, "over the warm connection");
    EXPECT_EQ(Server->ConnectionsAccepted(), opened);
    EXPECT_EQ(RequestsTo("/2/tweets").back().Connection, KeepWarmRequests().back().Connection);
    const auto warm = KeepWarmRequests().front();
    EXPECT_EQ(warm.Method, "HEAD");
    EXPECT_TRUE(HeaderValues(warm, "Authorization").empty()); // it carries no credentials
}

// The keeper's trouble reaches the client's information log, once, and so does its end.
TEST_F(CloseAfterEachAnswerTest, KeepWarmTroubleIsLoggedAsTheClientsInformation)
{
    Server->InjectFault("/2/openapi.json", TFault{TFault::Kind::Reset, 0, 0, 2, {}});
    Server->ClearRequests();
    TWrenpost2 fresh{Log.Host()};
    fresh.SetKeepWarm(KeepingWarm(std::chrono::seconds(1)));
    // The fourth request is sent only after the keeper has dealt with the third, which answered.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return KeepWarmRequests().size() >= 4; }));
    fresh.SetKeepWarm({});
    std::vector<std::string> lines;
    for (const auto& line : Log.Infos)
        if (line.rfind("TWrenpost2.KeepWarm:", 0) == 0)
            lines.push_back(line);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("TWrenpost2.KeepWarm:" + Server->BaseUrl() + ": ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], "TWrenpost2.KeepWarm:" + Server->BaseUrl() + " answers again");
    EXPECT_TRUE(Log.Errors.empty());
}
