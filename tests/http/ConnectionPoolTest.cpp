// Connections kept in a pool: shared by its clients but never their cookies, never reused under
// another trust, and kept warm ahead of need by a keeper that asks no more often than it may.
#include "EmulatorSuite.h"
#include "TempFolder.h"
#include "WaitUntil.h"
#include "wrenhttp/ConnectionKeeper.h"

#include <dirent.h>

#include <filesystem>
#include <mutex>
#include <set>

using namespace wrenpost;
using emulator::TFault;

namespace {

constexpr const char* ProbePath = "/probe";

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

// What a keeper told, as its thread tells it.
struct TReports
{
    std::mutex Lock;
    std::vector<std::string> Lines;

    TKeeperReport Report()
    {
        return [this](const std::string& text) {
            std::lock_guard guard(Lock);
            Lines.push_back(text);
        };
    }
    std::vector<std::string> Copy()
    {
        std::lock_guard guard(Lock);
        return Lines;
    }
};

// A pool against an emulator that closes idle connections after IdleClose.
template <int IdleCloseSeconds> class IdleClosingSuite : public EmulatorSuite
{
public:
    static void SetUpTestSuite()
    {
        auto* server = new emulator::TEmulator;
        server->SetIdleClose(std::chrono::seconds(IdleCloseSeconds));
        StartServer(server);
    }

protected:
    std::unique_ptr<TConnectionKeeper> Keeper(std::chrono::seconds minInterval, TKeeperReport report = nullptr)
    {
        return std::make_unique<TConnectionKeeper>(Pool, std::vector<TKeptHost>{{Server->BaseUrl(), Url(ProbePath)}},
                                                   KeepingWarm(minInterval), std::move(report));
    }
    bool Idle() const
    {
        const auto state = Pool->State(Server->BaseUrl(), Server->CaFile());
        return state.Busy == 0 && !state.IdleSockets.empty();
    }
    static std::vector<emulator::TRecordedRequest> KeepWarmRequests() { return RequestsTo(ProbePath); }

    std::shared_ptr<TConnectionPool> Pool = std::make_shared<TConnectionPool>();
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

TEST_F(IdleCloseTest, KeepWarmOpensANewConnectionAfterTheServerClosedItsOwn)
{
    constexpr auto MinInterval = std::chrono::seconds(2);
    const auto keeper = Keeper(MinInterval);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return ConnectionsOf(KeepWarmRequests()).size() >= 2; }));
    const auto warm = KeepWarmRequests();
    EXPECT_EQ(warm[0].Method, "HEAD");
    EXPECT_TRUE(HeaderValues(warm[0], "Authorization").empty()); // it carries no credentials
    EXPECT_GE(warm[1].ReceivedMs - warm[0].ReceivedMs, std::chrono::milliseconds(MinInterval).count() - 100);
}

// The answer an exchange reads on the warm connection is not the server closing it: no keep-warm
// request follows the exchange to take the connection from the next one.
TEST_F(KeptConnectionTest, AnExchangeOnTheWarmConnectionIsNotTakenForItsClose)
{
    Answer("/echo", {200, {}, "echo"});
    NewHttpClient(Pool)->Get(Url("/echo"));
    ASSERT_TRUE(Idle());
    const auto keeper = Keeper(std::chrono::seconds(1));
    const int opened = Server->ConnectionsAccepted();
    EXPECT_EQ(NewHttpClient(Pool)->Get(Url("/echo")).StatusCode, 200);
    EXPECT_EQ(NewHttpClient(Pool)->Get(Url("/echo")).StatusCode, 200);
    ASSERT_TRUE(testsupport::WaitUntil([this] { return Idle(); }));
    EXPECT_TRUE(KeepWarmRequests().empty()); // it is warm: nothing to refresh for a minute
    EXPECT_EQ(Server->ConnectionsAccepted(), opened);
}

TEST_F(CloseAfterEachAnswerTest, KeepWarmReopensNoMoreOftenThanItsInterval)
{
    constexpr auto MinInterval = std::chrono::seconds(1);
    auto keeper = Keeper(MinInterval);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return KeepWarmRequests().size() >= 4; }));
    keeper.reset();
    const auto warm = KeepWarmRequests();
    EXPECT_EQ(ConnectionsOf(warm).size(), warm.size()); // each on a connection of its own
    for (std::size_t i = 1; i < warm.size(); ++i)
        EXPECT_GE(warm[i].ReceivedMs - warm[i - 1].ReceivedMs, std::chrono::milliseconds(MinInterval).count() - 100);
}

// A host that stops answering is told once, however many requests fail, and again when it answers.
TEST_F(CloseAfterEachAnswerTest, TroubleIsReportedOnceAndItsEndOnce)
{
    Server->InjectFault(ProbePath, TFault{TFault::Kind::Reset, 0, 0, 2, {}});
    TReports reports;
    auto keeper = Keeper(std::chrono::seconds(1), reports.Report());
    // The fourth request is sent only after the keeper has dealt with the third, which answered.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return KeepWarmRequests().size() >= 4; }));
    keeper.reset();
    const auto lines = reports.Copy();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind(Server->BaseUrl() + ": ", 0), 0u) << lines[0];
    EXPECT_GT(lines[0].size(), Server->BaseUrl().size() + 2); // with why
    EXPECT_EQ(lines[1], Server->BaseUrl() + " answers again");
}

TEST_F(KeptConnectionTest, AKeeperDestroyedLeavesNoThreadBehind)
{
    NewHttpClient()->Head(Url(ProbePath)); // the server has started all its threads once it answered
    Server->ClearRequests();
    const std::size_t threads = ThreadCount();
    {
        const auto keeper = Keeper(std::chrono::seconds(15));
        ASSERT_TRUE(testsupport::WaitUntil([&] { return !KeepWarmRequests().empty(); }));
    }
    EXPECT_TRUE(testsupport::WaitUntil([&] { return ThreadCount() <= threads; }));

    // Also when its request is stalled by the server.
    Server->ClearRequests();
    Server->InjectFault(ProbePath, TFault{TFault::Kind::Stall, 0, 0, 1, {}});
    Pool = std::make_shared<TConnectionPool>(); // no warm connection: it asks at once
    auto stalled = Keeper(std::chrono::seconds(15));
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
