// Connections kept per client object: reused by its requests, sent again on a fresh one when the
// server had just closed a kept one, kept warm ahead of need, and never reused under another trust.
#include "PostingFixture.h"
#include "UiThread.h"
#include "WaitUntil.h"

#include <dirent.h>

#include <set>

using emulator::TFault;

namespace {

std::size_t ThreadCount()
{
    std::size_t count = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(tasks))
            count += entry->d_name[0] != '.';
        closedir(tasks);
    }
    return count;
}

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

TEST_F(IdleCloseTest, KeepWarmOpensANewConnectionAfterTheServerClosedItsOwn)
{
    constexpr auto MinInterval = std::chrono::seconds(2);
    Server->ClearRequests();
    Client.SetKeepWarm(KeepingWarm(MinInterval));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return ConnectionsOf(KeepWarmRequests()).size() >= 2; }));
    const auto warm = KeepWarmRequests();
    EXPECT_EQ(warm[0].Method, "HEAD");
    EXPECT_TRUE(HeaderValues(warm[0], "Authorization").empty()); // it carries no credentials
    EXPECT_GE(warm[1].ReceivedMs - warm[0].ReceivedMs, std::chrono::milliseconds(MinInterval).count() - 100);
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
}

// The answer a post reads on the warm connection is not the server closing it: no keep-warm
// request follows the post to take the connection from the next one.
TEST_F(KeptConnectionTest, AnExchangeOnTheWarmConnectionIsNotTakenForItsClose)
{
    Server->ClearRequests();
    auto idle = [this] {
        const auto state = Client.ConnectionPool()->State(Server->BaseUrl(), Server->CaFile());
        return state.Busy == 0 && !state.IdleSockets.empty();
    };
    ASSERT_TRUE(idle()); // the authorisation's connection, still open
    Client.SetKeepWarm(KeepingWarm(std::chrono::seconds(1)));
    const int opened = Server->ConnectionsAccepted();
    EXPECT_TRUE(PostWithRetry("first over the warm connection").Posted);
    EXPECT_TRUE(PostWithRetry("second over the warm connection").Posted);
    ASSERT_TRUE(testsupport::WaitUntil(idle));
    EXPECT_TRUE(KeepWarmRequests().empty()); // it is warm: nothing to refresh for a minute
    EXPECT_EQ(Server->ConnectionsAccepted(), opened);
}

TEST_F(CloseAfterEachAnswerTest, KeepWarmReopensNoMoreOftenThanItsInterval)
{
    constexpr auto MinInterval = std::chrono::seconds(1);
    Server->ClearRequests();
    Client.SetKeepWarm(KeepingWarm(MinInterval));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return KeepWarmRequests().size() >= 4; }));
    Client.SetKeepWarm({});
    const auto warm = KeepWarmRequests();
    EXPECT_EQ(ConnectionsOf(warm).size(), warm.size()); // each on a connection of its own
    for (std::size_t i = 1; i < warm.size(); ++i)
        EXPECT_GE(warm[i].ReceivedMs - warm[i - 1].ReceivedMs, std::chrono::milliseconds(MinInterval).count() - 100);
}

TEST_F(KeptConnectionTest, AClientDestroyedWhileKeepingWarmLeavesNoThreadBehind)
{
    const std::size_t threads = ThreadCount();
    {
        TWrenpost2 idle{Log.Host()};
        idle.SetKeepWarm(KeepingWarm(std::chrono::seconds(15)));
        ASSERT_TRUE(testsupport::WaitUntil([&] { return !KeepWarmRequests().empty(); }));
    }
    EXPECT_TRUE(testsupport::WaitUntil([&] { return ThreadCount() <= threads; }));

    // Also when its request is stalled by the server.
    Server->ClearRequests();
    Server->InjectFault("/2/openapi.json", TFault{TFault::Kind::Stall, 0, 0, 1, {}});
    auto stalled = std::make_unique<TWrenpost2>(Log.Host());
    stalled->SetKeepWarm(KeepingWarm(std::chrono::seconds(15)));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !KeepWarmRequests().empty(); }));
    const auto start = std::chrono::steady_clock::now();
    stalled.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(testsupport::WaitUntil([&] { return ThreadCount() <= threads; }));
}

TEST_F(KeptConnectionTest, PooledClientsShareConnectionsButNeitherCookiesNorAnotherTrustsConnections)
{
    Answer("/set", {200, {{"Set-Cookie", "session=1; Path=/"}}, "set"});
    Answer("/echo", {200, {}, "echo"});
    const auto pool = std::make_shared<TConnectionPool>();
    {
        auto first = NewHttpClient(pool);
        first->Get(Url("/set"));
        first->Get(Url("/echo"));
    }
    {
        auto second = NewHttpClient(pool);
        second->Get(Url("/echo"));
        second->Get(Url("/set"));
        second->Get(Url("/echo"));
    }
    const auto echoed = RequestsTo("/echo");
    ASSERT_EQ(echoed.size(), 3u);
    EXPECT_EQ(HeaderValues(echoed[0], "Cookie"), std::vector<std::string>{"session=1"});
    EXPECT_TRUE(HeaderValues(echoed[1], "Cookie").empty());
    EXPECT_EQ(HeaderValues(echoed[2], "Cookie"), std::vector<std::string>{"session=1"}); // its own
    EXPECT_EQ(ConnectionsOf(RequestsTo("/set")), ConnectionsOf(echoed));

    // A connection checked against other authorities is not reused: the certificate is checked
    // as for a new one, and this time refused.
    testsupport::TempFolder folder;
    const std::string other = (folder.Path() / "other.pem").string();
    {
        emulator::TEmulator stranger;
        stranger.Start(0);
        std::filesystem::copy_file(stranger.CaFile(), other);
    }
    setenv("WRENPOST_CA_FILE", other.c_str(), 1);
    EXPECT_THROW(NewHttpClient(pool)->Get(Url("/echo")), std::runtime_error);
    setenv("WRENPOST_CA_FILE", Server->CaFile().c_str(), 1);
    EXPECT_EQ(NewHttpClient(pool)->Get(Url("/echo")).StatusCode, 200);
}
