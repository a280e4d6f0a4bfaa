// Misskey and Bluesky ready before the first warning and kept ready between warnings, against the
// emulator over loopback: each network does its once-per-run work on its own thread at start, a
// keeper holds a connection to its host warm with a request that carries no credentials, and
// Bluesky's access token is renewed ahead of its expiry, never on a warning's way.
#include "EngineFixture.h"
#include "quake/engine/TremlarkEngine.h"
#include "quake/link/PeerMessages.h"
#include "wrenhttp/ConnectionKeeper.h"

#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <ostream>
#include <set>

using namespace tremlark;
namespace msg = tremlark::peer_message;

namespace {

const std::string MetaPath = "/api/meta";
const std::string CreateSessionPath = "/xrpc/com.atproto.server.createSession";
const std::string RefreshSessionPath = "/xrpc/com.atproto.server.refreshSession";
const std::string GetSessionPath = "/xrpc/com.atproto.server.getSession";
const std::string MisskeyProbePath = misskey::TMisskeyClient::ProbePath;
const std::string BlueskyProbePath = bluesky::TBlueskyClient::ProbePath;

// The threads of this process that keepers of warm connections run on, by their ids.
std::set<int> KeeperThreads()
{
    std::set<int> ids;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(tasks)) {
            if (entry->d_name[0] == '.')
                continue;
            std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
            std::string name;
            if (std::getline(comm, name) && name == wrenpost::TConnectionKeeper::ThreadName)
                ids.insert(std::stoi(entry->d_name));
        }
        closedir(tasks);
    }
    return ids;
}

bool HasHeader(const emulator::TRecordedRequest& request, const std::string& name)
{
    return std::any_of(request.Headers.begin(), request.Headers.end(), [&](const auto& header) {
        return QString::fromStdString(header.first).compare(QString::fromStdString(name), Qt::CaseInsensitive) == 0;
    });
}

std::string HeaderValue(const emulator::TRecordedRequest& request, const std::string& name)
{
    for (const auto& [key, value] : request.Headers)
        if (QString::fromStdString(key).compare(QString::fromStdString(name), Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

// Whether the secret appears anywhere in the request: its target, a header or its body.
bool Carries(const emulator::TRecordedRequest& request, const std::string& secret)
{
    if (request.Path.find(secret) != std::string::npos || request.Query.find(secret) != std::string::npos ||
        request.Body.find(secret) != std::string::npos)
        return true;
    return std::any_of(request.Headers.begin(), request.Headers.end(),
                       [&](const auto& header) { return header.second.find(secret) != std::string::npos; });
}

class WarmStartTest : public nettest::EngineFixture
{
protected:
    // Misskey and Bluesky on; X has no token files here, and is off.
    void StartEngine() { EngineFixture::StartEngine(false); }

    // The requests the emulator received from the index on.
    std::vector<emulator::TRecordedRequest> RequestsFrom(std::size_t first) const
    {
        const auto all = FServer->Requests();
        return {all.begin() + static_cast<std::ptrdiff_t>(std::min(first, all.size())), all.end()};
    }

    // Keepers that ask once a second at most, so that a test sees them at work within seconds.
    static TWarmSettings Brisk()
    {
        TWarmSettings warm;
        warm.KeepWarm.RefreshAfter = std::chrono::seconds(60);
        warm.KeepWarm.MinInterval = std::chrono::seconds(1);
        warm.RenewGap = std::chrono::seconds(1);
        return warm;
    }
    std::unique_ptr<TMisskeyDestination> Misskey(const TWarmSettings& warm) const
    {
        return std::make_unique<TMisskeyDestination>(MisskeySettings(), MisskeyToken, TThreadRules{}, nullptr, warm);
    }
    std::unique_ptr<TBlueskyDestination> Bluesky(const TWarmSettings& warm) const
    {
        return std::make_unique<TBlueskyDestination>(
            BlueskySettings(), BlueskyPassword(), FTemp.Path() / "BlueskySession.json", TThreadRules{}, nullptr, warm);
    }
};

// The limit and the session are asked for at start, on each network's own thread: the first
// warning goes over the connection that opened, and asks for neither.
TEST_F(WarmStartTest, TheFirstWarningAfterStartOpensNoConnectionAndAsksNeitherLimitNorSession)
{
    StartEngine();
    ASSERT_TRUE(RunUntil([&] { return !Requests(MetaPath).empty() && !Requests(CreateSessionPath).empty(); }))
        << Joined(Errors());
    const std::size_t before = FServer->Requests().size();
    const int opened = FServer->ConnectionsAccepted();

    Take(Report(1));
    ASSERT_TRUE(RunUntil([&] {
        return PostedLines(QStringLiteral("Misskey")).size() == 1 && PostedLines(QStringLiteral("Bluesky")).size() == 1;
    })) << Joined(Errors());
    const auto warning = RequestsFrom(before);
    std::set<std::string> paths;
    for (const auto& request : warning) {
        paths.insert(request.Path);
        EXPECT_LE(request.Connection, opened) << request.Path << " went on a connection the warning opened";
        for (const std::string& once : {MetaPath, CreateSessionPath, RefreshSessionPath, GetSessionPath})
            EXPECT_NE(request.Path, once) << "asked on the warning's way";
    }
    EXPECT_TRUE(paths.count(nettest::NotePath) && paths.count(nettest::BlueskyPostPath)) << warning.size();
    EXPECT_EQ(FServer->ConnectionsAccepted(), opened);
    EXPECT_EQ(Requests(MetaPath).size(), 1u);
    EXPECT_EQ(FServer->BlueskySessions(), 1);
}

// A server that closes connections idle for two seconds: each keeper notices the close, opens
// the connection again at once and from then on refreshes it before the server's time, with a
// HEAD that carries no credentials; a warning after the spell opens no connection.
struct TNetworkCase
{
    const char* Name;
    std::string ProbePath;
    std::string PostPath;
};

void PrintTo(const TNetworkCase& network, std::ostream* out)
{
    *out << network.Name;
}

class IdleSpellTest : public WarmStartTest, public ::testing::WithParamInterface<TNetworkCase>
{
protected:
    IdleSpellTest() { FIdleClose = std::chrono::seconds(2); }

    std::vector<emulator::TRecordedRequest> Probes() const { return Requests(GetParam().ProbePath); }
    // The probes on the newest connection of those they came on.
    std::size_t ProbesOnLastConnection() const
    {
        const auto probes = Probes();
        return probes.empty()
                   ? 0
                   : static_cast<std::size_t>(std::count_if(probes.begin(), probes.end(), [&](const auto& r) {
                         return r.Connection == probes.back().Connection;
                     }));
    }
};

TEST_P(IdleSpellTest, AfterTheServerClosedTheIdleConnectionTheFirstWarningOpensNone)
{
    const bool misskey = std::string(GetParam().Name) == "Misskey";
    std::unique_ptr<TQueuedDestination> destination;
    if (misskey)
        destination = Misskey(Brisk());
    else
        destination = Bluesky(Brisk());
    // The warm-up's connection is closed by the server; the keeper's first request opens another.
    ASSERT_TRUE(RunUntil([&] { return !Probes().empty() && Probes().back().Connection > 1; })) << Joined(Errors());
    // Kept past the server's idle time by the keeper's refreshes alone: three of them on one
    // connection span more than two seconds.
    ASSERT_TRUE(RunUntil([&] { return ProbesOnLastConnection() >= 3; })) << Probes().size();
    // The warning comes between two probes, as one almost always does: a probe in flight holds the
    // warm connection for its few milliseconds, and the keeper asks again only a second later.
    std::size_t probesSeen = Probes().size();
    auto lastProbe = std::chrono::steady_clock::now();
    ASSERT_TRUE(RunUntil([&] {
        if (Probes().size() != probesSeen) {
            probesSeen = Probes().size();
            lastProbe = std::chrono::steady_clock::now();
        }
        return std::chrono::steady_clock::now() - lastProbe >= std::chrono::milliseconds(300);
    }));
    const std::size_t before = FServer->Requests().size();
    const int opened = FServer->ConnectionsAccepted();

    destination->Offer(Post(QStringLiteral("earthquake A 第1報"), QStringLiteral("第1報")));
    const QString place = QString::fromLatin1(GetParam().Name);
    ASSERT_TRUE(RunUntil([&] { return PostedLines(place).size() == 1; })) << Joined(InfoLines(place));
    destination->Close(false);

    const auto warning = RequestsFrom(before);
    const auto post = std::find_if(warning.begin(), warning.end(),
                                   [&](const auto& request) { return request.Path == GetParam().PostPath; });
    ASSERT_NE(post, warning.end());
    EXPECT_LE(post->Connection, opened) << "the post went on a connection opened before it";
    EXPECT_EQ(post->ConnectionsAccepted, opened);
    for (const auto& request : warning)
        EXPECT_NE(request.Path, misskey ? MetaPath : CreateSessionPath);

    // The keeper's requests carry nothing of the account.
    const std::string secret = misskey ? MisskeyToken.toStdString() : BlueskyAccount().AppPassword;
    std::vector<std::string> tokens{secret};
    if (!misskey)
        for (const auto& request : Requests(nettest::BlueskyPostPath))
            if (const std::string bearer = HeaderValue(request, "Authorization"); bearer.starts_with("Bearer "))
                tokens.push_back(bearer.substr(std::string("Bearer ").size()));
    ASSERT_GE(tokens.size(), misskey ? 1u : 2u);
    const auto probes = Probes();
    ASSERT_GE(probes.size(), 3u);
    for (const auto& probe : probes) {
        EXPECT_EQ(probe.Method, "HEAD");
        EXPECT_FALSE(HasHeader(probe, "Authorization"));
        EXPECT_FALSE(HasHeader(probe, "Cookie"));
        EXPECT_TRUE(probe.Body.empty());
        for (const std::string& token : tokens)
            EXPECT_FALSE(Carries(probe, token));
    }
}

INSTANTIATE_TEST_SUITE_P(Networks, IdleSpellTest,
                         ::testing::Values(TNetworkCase{"Misskey", MisskeyProbePath, nettest::NotePath},
                                           TNetworkCase{"Bluesky", BlueskyProbePath, nettest::BlueskyPostPath}),
                         [](const ::testing::TestParamInfo<TNetworkCase>& info) {
                             return std::string(info.param.Name);
                         });

// Access tokens that live four seconds, renewed two seconds ahead: by the time the warning comes
// the session's first token has expired, and the one it carries was renewed while nothing waited.
TEST_F(WarmStartTest, BlueskysAccessTokenIsRenewedAheadOfItsExpiryNotOnTheWarningsWay)
{
    emulator::TBlueskySettings account = BlueskyAccount();
    account.AccessLifetime = std::chrono::seconds(4);
    FServer->EnableBluesky(account);
    TWarmSettings warm = Brisk();
    warm.RenewAhead = std::chrono::seconds(2);
    const auto bluesky = Bluesky(warm);
    ASSERT_TRUE(RunUntil([&] { return Requests(CreateSessionPath).size() == 1; })) << Joined(Errors());
    const long long createdMs = Requests(CreateSessionPath)[0].ReceivedMs;
    // A renewal after the first token's end, which the service keeps to the millisecond.
    ASSERT_TRUE(RunUntil([&] {
        const auto renewals = Requests(RefreshSessionPath);
        return !renewals.empty() && renewals.back().ReceivedMs >= createdMs + 4500;
    })) << Joined(InfoLines(TBlueskyDestination::SessionPlace));
    const std::size_t before = FServer->Requests().size();

    bluesky->Offer(Post(QStringLiteral("earthquake A 第1報"), QStringLiteral("第1報")));
    ASSERT_TRUE(RunUntil([&] { return PostedLines(QStringLiteral("Bluesky")).size() == 1; }))
        << Joined(InfoLines(QStringLiteral("Bluesky")));
    bluesky->Close(false);

    const auto warning = RequestsFrom(before);
    std::vector<std::string> paths;
    for (const auto& request : warning)
        paths.push_back(request.Path);
    // Its one request is the post, which the service took at once.
    EXPECT_EQ(std::count(paths.begin(), paths.end(), nettest::BlueskyPostPath), 1);
    EXPECT_EQ(std::count(paths.begin(), paths.end(), RefreshSessionPath), 0);
    EXPECT_EQ(std::count(paths.begin(), paths.end(), CreateSessionPath), 0);
    EXPECT_EQ(FServer->BlueskyPosts().size(), 1u);
    EXPECT_EQ(FServer->BlueskySessions(), 1);
    EXPECT_EQ(Requests(CreateSessionPath).size(), 1u);
    EXPECT_TRUE(Errors().isEmpty()) << Joined(Errors());
}

// The session kept from the last run, whose access token the service no longer takes: the start
// asks the service about it and renews it, and the warning then only posts.
TEST_F(WarmStartTest, AKeptSessionWhoseTokenExpiredIsRenewedAtStartNotOnTheWarningsWay)
{
    {
        const auto first = Bluesky(Brisk());
        ASSERT_TRUE(RunUntil([&] { return FServer->BlueskySessions() == 1; }));
        first->Close(false);
    }
    FServer->ExpireBlueskyAccess();
    FServer->ClearRequests();

    const auto bluesky = Bluesky(Brisk());
    ASSERT_TRUE(RunUntil([&] { return !Requests(RefreshSessionPath).empty(); }))
        << Joined(InfoLines(TBlueskyDestination::SessionPlace));
    ASSERT_EQ(Requests(GetSessionPath).size(), 1u) << "the kept session was asked about first";
    const std::size_t before = FServer->Requests().size();
    bluesky->Offer(Post(QStringLiteral("earthquake A 第1報"), QStringLiteral("第1報")));
    ASSERT_TRUE(RunUntil([&] { return PostedLines(QStringLiteral("Bluesky")).size() == 1; }))
        << Joined(InfoLines(QStringLiteral("Bluesky")));
    bluesky->Close(false);

    for (const auto& request : RequestsFrom(before))
        EXPECT_EQ(request.Path, nettest::BlueskyPostPath);
    EXPECT_EQ(Requests(nettest::BlueskyPostPath).size(), 1u);
    EXPECT_EQ(FServer->BlueskySessions(), 1) << "renewed, not made anew";
    EXPECT_TRUE(Errors().isEmpty()) << Joined(Errors());
}

// Each network's keeper runs on a thread of its own: one made anew with its destination stops
// with the old one, and the engine's stop ends them all.
TEST_F(WarmStartTest, EachKeeperStopsWhenItsDestinationIsMadeAnewAndWhenTheEngineStops)
{
    StartEngine();
    ASSERT_TRUE(RunUntil([] { return KeeperThreads().size() == 2; })) << KeeperThreads().size();
    const std::set<int> first = KeeperThreads();

    TMisskeySettings misskey = MisskeySettings();
    misskey.Visibility = QStringLiteral("home");
    FEngine->SetMisskey(misskey, MisskeyToken);
    TBlueskySettings off = BlueskySettings();
    off.Enabled = false;
    FEngine->SetBluesky(off, BlueskyPassword());
    FEngine->SetBluesky(BlueskySettings(), BlueskyPassword());
    ASSERT_TRUE(RunUntil([] { return KeeperThreads().size() == 2; })) << KeeperThreads().size();
    for (const int id : KeeperThreads())
        EXPECT_EQ(first.count(id), 0u) << "an old keeper still runs";

    FEngine->Stop(true);
    EXPECT_TRUE(KeeperThreads().empty()) << KeeperThreads().size();
}

// KeepConnectionWarm=0: no network keeps a connection, though each still warms up at start.
TEST_F(WarmStartTest, KeepConnectionWarmOffKeepsNoConnectionOnAnyNetwork)
{
    {
        QFile ini(AppFilePath(QStringLiteral("Tremlark.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[Contents]\r\nKeepConnectionWarm=0\r\n");
    }
    StartEngine();
    ASSERT_FALSE(FEngine->Program().KeepConnectionWarm);
    Take(Report(1));
    ASSERT_TRUE(RunUntil([&] {
        return PostedLines(QStringLiteral("Misskey")).size() == 1 && PostedLines(QStringLiteral("Bluesky")).size() == 1;
    })) << Joined(Errors());
    // The keepers would have started before the warning was taken off each queue.
    EXPECT_TRUE(KeeperThreads().empty()) << KeeperThreads().size();
    EXPECT_EQ(Requests(MetaPath).size(), 1u);
    EXPECT_EQ(FServer->BlueskySessions(), 1);
    FEngine->Stop(true);
    EXPECT_TRUE(Requests(MisskeyProbePath).empty());
    EXPECT_TRUE(Requests(BlueskyProbePath).empty());
}

} // namespace
