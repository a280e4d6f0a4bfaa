#include "FeedLatency.h"

#include "EmulatorHosts.h"
#include "FeedWarnings.h"
#include "InfoLog.h"
#include "Percentile.h"
#include "PollUntil.h"
#include "RttRelay.h"
#include "TremlarkProcess.h"
#include "emulator/Emulator.h"
#include "feedemulator/FeedEmulator.h"
#include "platform/PeerMessageSender.h"
#include "platform/ProtectedTextFile.h"
#include "quake/link/PeerMessages.h"
#include "quake/link/ProgramNames.h"

#include <QCoreApplication>

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace latencybench {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using TMs = std::chrono::duration<double, std::milli>;

constexpr auto StartLimit = 20s;   // for the feed's connections and Tremlark's first request
constexpr auto PostLimit = 30s;    // for a warning's posts, and for their answers
constexpr double TextTarget = 0.6; // round trips, as for the receiver's text warnings
constexpr std::size_t Networks = 3;
// 石川県能登, warned in the Noto series.
constexpr char AreaCode[] = "390";

// X's post requests, stamped on the steady clock as the service takes them.
struct TXPosts
{
    std::mutex Lock;
    std::vector<Clock::time_point> Times;
    std::vector<int> Connections; // the service's serial of the connection each came on

    std::size_t Count()
    {
        std::lock_guard guard(Lock);
        return Times.size();
    }
};

struct TWarning
{
    double X = 0, Misskey = 0, Bluesky = 0; // ms from the message's sending to each post request
    std::size_t NewConnections = 0;         // opened by Tremlark meanwhile
    int XConnection = 0;
};

double WallMs(std::chrono::system_clock::time_point at)
{
    return TMs(at.time_since_epoch()).count();
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Both emulators' authorities in one file, since Tremlark trusts the one WRENPOST_CA_FILE names.
void TrustBoth(const TScratchTree& tree, const feedemulator::TFeedEmulator& feeds)
{
    const char* services = std::getenv("WRENPOST_CA_FILE");
    const std::filesystem::path both = tree.Root / "authorities.pem";
    std::ofstream(both) << (services ? ReadAll(services) : std::string()) << "\n" << ReadAll(feeds.CaFile());
    setenv("WRENPOST_CA_FILE", both.c_str(), 1);
}

// The scratch tree goes, and Tremlark ends, however the run ends.
struct TCleanUp
{
    std::filesystem::path Root;
    pid_t Tremlark = 0;

    ~TCleanUp()
    {
        if (Tremlark != 0) {
            kill(Tremlark, SIGTERM);
            AwaitEnd(Tremlark, 15);
        }
        std::error_code ignored;
        std::filesystem::remove_all(Root, ignored);
    }
};

void PrintErrorLog(const std::filesystem::path& file)
{
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        // No receiver runs beside the feed: its missing block is said at the start.
        if (line.find("TMMFileStringList.MapFile") == std::string::npos)
            std::fprintf(stderr, "  TremlarkError.log: %s\n", line.c_str());
}

void PrintFigure(const char* network, const std::vector<double>& ms, std::optional<std::chrono::milliseconds> rtt)
{
    if (!rtt) {
        std::printf("  %-7s median %.1f ms, p99 %.1f ms   (min %.1f ms, max %.1f ms)\n", network, Percentile(ms, 0.5),
                    Percentile(ms, 0.99), Percentile(ms, 0.0), Percentile(ms, 1.0));
        return;
    }
    const double round = static_cast<double>(rtt->count());
    std::printf("  %-7s median %4.0f ms %5.2f RTT, p99 %4.0f ms %5.2f RTT", network, Percentile(ms, 0.5),
                Percentile(ms, 0.5) / round, Percentile(ms, 0.99), Percentile(ms, 0.99) / round);
}

int Run(TFeedSource source, std::optional<std::chrono::milliseconds> rtt)
{
    const char* const feedName = source == TFeedSource::Dmdata ? "DMDATA telegram" : "P2P early warning (556)";
    std::vector<feedemulator::TDmdataTelegram> telegrams;
    std::unique_ptr<TP2pquakeWarnings> p2pquake;
    if (source == TFeedSource::Dmdata)
        telegrams = DmdataWarnings(FeedWarningCount);
    else
        p2pquake = std::make_unique<TP2pquakeWarnings>();

    const auto tree = MakeScratchTree();
    if (!tree)
        return 1;
    TCleanUp cleanUp{tree->Root};
    emulator::TEmulator server;
    const int port = server.Start(0);
    emulator::TOAuthSettings settings;
    settings.RedirectUri = server.BaseUrl() + "/home";
    server.EnableOAuth(settings);
    emulator::TApiSettings api;
    api.PostLimit = api.DailyPostLimit = api.UserDailyPostLimit = 100000;
    server.EnableApi(api);
    server.SetResponse("/home", {200, {}, "welcome"});
    TXPosts xPosts;
    server.SetHandler("/2/tweets", [&xPosts](const emulator::TRecordedRequest& request) {
        std::size_t count = 0;
        {
            std::lock_guard guard(xPosts.Lock);
            xPosts.Times.push_back(Clock::now());
            xPosts.Connections.push_back(request.Connection);
            count = xPosts.Times.size();
        }
        return emulator::TCannedResponse{201, {}, R"({"data":{"id":")" + std::to_string(count) + R"(","text":"t"}})"};
    });
    emulator::TMisskeySettings misskey;
    misskey.Token = "bench-token";
    server.EnableMisskey(misskey);
    const emulator::TBlueskySettings bluesky;
    server.EnableBluesky(bluesky);
    // Signing in is not measured: it goes to the service directly.
    testsupport::UseEmulatorHosts(server);
    if (!AuthorizeInto(server, settings, tree->App)) {
        std::fprintf(stderr, "authorisation against the emulator failed\n");
        return 1;
    }

    // The services behind the relay, as the receiver's round trip has them; the feed is not.
    std::unique_ptr<rttrelay::TRttRelay> relay;
    std::string serviceUrl = server.BaseUrl();
    if (rtt) {
        relay = std::make_unique<rttrelay::TRttRelay>("127.0.0.1", port, *rtt);
        serviceUrl = "https://127.0.0.1:" + std::to_string(relay->Port());
        for (const char* host : {"WRENPOST_API_HOST", "WRENPOST_UPLOAD_HOST", "WRENPOST_SITE_HOST"})
            setenv(host, serviceUrl.c_str(), 1);
        setenv("WRENPOST_MEDIA_API", "v2", 1);
    }
    auto accepted = [&] {
        return relay ? relay->ConnectionsAccepted() : static_cast<std::size_t>(server.ConnectionsAccepted());
    };

    // Made before the feed emulator, whose TLS setup wants an application object already there.
    static int argc = 1;
    static char name[] = "bench_warning_latency";
    static char* argv[] = {name, nullptr};
    const QCoreApplication application(argc, argv);
    feedemulator::TFeedEmulator feeds;
    setenv("WRENPOST_DMDATA_API_HOST", feeds.DmdataApiHost().c_str(), 1);
    setenv("WRENPOST_DMDATA_WS_HOSTS", feeds.DmdataWsHosts().c_str(), 1);
    setenv("WRENPOST_P2PQUAKE_HOST", feeds.P2pquakeHost().c_str(), 1);
    TrustBoth(*tree, feeds);

    std::ofstream(tree->App / "Tremlark.ini")
        << "[Misskey]\r\nEnabled=1\r\nServer=" << serviceUrl << "\r\nVisibility=public\r\n"
        << "[Bluesky]\r\nEnabled=1\r\nService=" << serviceUrl << "\r\nHandle=" << bluesky.Handle << "\r\n"
        << "[Feed]\r\nSource=" << (source == TFeedSource::Dmdata ? "dmdata" : "p2pquake") << "\r\nAreaCode=" << AreaCode
        << "\r\n";
    platform::WriteProtectedText(tree->App / "MisskeyToken.txt", misskey.Token);
    platform::WriteProtectedText(tree->App / "BlueskyPassword.txt", bluesky.AppPassword);
    platform::WriteProtectedText(tree->App / "DmdataKey.txt", feedemulator::TFeedEmulatorSettings().DmdataKey);

    if (rtt)
        std::printf("%s to each network's post request, %lld ms round trip to the services (relay at %s), "
                    "%d text warnings;\nthe feed stays on loopback: its distance is the provider's, the same for "
                    "any client\n",
                    feedName, static_cast<long long>(rtt->count()), serviceUrl.c_str(), FeedWarningCount);
    else
        std::printf("%s to each network's post request, %d text warnings, the feed and the services on loopback\n",
                    feedName, FeedWarningCount);
    std::fflush(stdout);

    const std::filesystem::path infoLog = tree->App / "TremlarkInfo.log", errorLog = tree->App / "TremlarkError.log";
    server.ClearRequests(); // the sign-in's
    const std::size_t acceptedAtStart = accepted();
    const auto started = Clock::now();
    const pid_t tremlark = StartTremlark(*tree);
    if (tremlark == 0) {
        std::fprintf(stderr, "Tremlark did not start\n");
        return 1;
    }
    cleanUp.Tremlark = tremlark;
    auto fail = [&](const std::string& what) {
        std::fprintf(stderr, "%s\n", what.c_str());
        PrintErrorLog(errorLog);
        return 1;
    };
    const bool heard =
        source == TFeedSource::Dmdata
            ? feeds.WaitUntil([&] { return feeds.DmdataConnections(0) > 0 && feeds.DmdataConnections(1) > 0; },
                              StartLimit)
            : feeds.WaitUntil([&] { return feeds.P2pquakeConnections() > 0 && feeds.HistoryRequests() > 0; },
                              StartLimit);
    if (!heard)
        return fail("Tremlark did not connect to the feed within 20 s");
    const double feedMs = TMs(Clock::now() - started).count();
    if (!PollUntil([&] { return !server.Requests().empty(); }, StartLimit))
        return fail("Tremlark made no request to the services within 20 s");
    // What the start asks of the services (a warm connection, a session) is answered before the
    // first warning, as it would be long before a real one.
    std::this_thread::sleep_for(1s + (rtt ? *rtt : 0ms));
    std::printf("the feed connected %.0f ms after Tremlark's start; Tremlark's requests before the first warning:",
                feedMs);
    for (const emulator::TRecordedRequest& request : server.Requests())
        std::printf(" %s %s;", request.Method.c_str(), request.Path.c_str());
    std::printf(" %zu connection(s)\n", accepted() - acceptedAtStart);
    std::fflush(stdout);

    std::mt19937 random(12345);
    std::uniform_int_distribution<int> pause(250, 1500); // as a series' reports follow one another
    std::vector<TWarning> warnings;
    const std::size_t postedBefore = CountLines(infoLog, "Posted ");
    for (std::size_t i = 0; i < static_cast<std::size_t>(FeedWarningCount); ++i) {
        const std::size_t acceptedBefore = accepted(), requestsBefore = server.Requests().size();
        const auto sent = Clock::now();
        const auto sentWall = std::chrono::system_clock::now();
        if (source == TFeedSource::Dmdata)
            feeds.SendDmdata(telegrams[i]);
        else
            feeds.SendP2pquake(p2pquake->Next());
        if (!PollUntil(
                [&] {
                    return xPosts.Count() > i && server.MisskeyNotes().size() > i && server.BlueskyPosts().size() > i;
                },
                PostLimit))
            return fail("warning " + std::to_string(i + 1) + " never reached " +
                        (xPosts.Count() <= i                 ? "X"
                         : server.MisskeyNotes().size() <= i ? "Misskey"
                                                             : "Bluesky"));
        TWarning warning;
        warning.NewConnections = accepted() - acceptedBefore;
        {
            std::lock_guard guard(xPosts.Lock);
            warning.X = TMs(xPosts.Times[i] - sent).count();
            warning.XConnection = xPosts.Connections[i];
        }
        // The service stamps these in whole milliseconds of the wall clock.
        warning.Misskey = static_cast<double>(server.MisskeyNotes()[i].ReceivedMs) - WallMs(sentWall);
        warning.Bluesky = static_cast<double>(server.BlueskyPosts()[i].ReceivedMs) - WallMs(sentWall);
        warnings.push_back(warning);
        if (rtt) {
            const double round = static_cast<double>(rtt->count());
            std::printf("  warning %2zu  X %4.0f ms %5.2f RTT  Misskey %4.0f ms %5.2f RTT  Bluesky %4.0f ms %5.2f RTT  "
                        "%zu new connection(s), X on the service's connection %d\n",
                        i + 1, warning.X, warning.X / round, warning.Misskey, warning.Misskey / round, warning.Bluesky,
                        warning.Bluesky / round, warning.NewConnections, warning.XConnection);
            // What a new connection carried first says which network opened it.
            if (warning.NewConnections > 0) {
                const std::vector<emulator::TRecordedRequest> requests = server.Requests();
                std::printf("    its requests (path, the service's connection):");
                for (std::size_t r = requestsBefore; r < requests.size(); ++r)
                    std::printf(" %s %d;", requests[r].Path.c_str(), requests[r].Connection);
                std::printf("\n");
            }
            std::fflush(stdout);
        }
        // The next comes once every answer is back, so that it finds the connections free.
        if (!PollUntil([&] { return CountLines(infoLog, "Posted ") >= postedBefore + Networks * (i + 1); }, PostLimit))
            return fail("the answers to warning " + std::to_string(i + 1) + " never came");
        std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
    }
    platform::TPeerMessageSender(tremlark::PeerChannel()).Send(tremlark::peer_message::Close, 0, 0);
    AwaitEnd(tremlark, 15);
    cleanUp.Tremlark = 0;

    std::vector<double> x, misskeyMs, blueskyMs;
    std::size_t mostConnections = 0, allConnections = 0;
    for (const TWarning& warning : warnings) {
        x.push_back(warning.X);
        misskeyMs.push_back(warning.Misskey);
        blueskyMs.push_back(warning.Bluesky);
        mostConnections = std::max(mostConnections, warning.NewConnections);
        allConnections += warning.NewConnections;
    }
    if (rtt) {
        const double median = Percentile(x, 0.5) / static_cast<double>(rtt->count());
        std::printf("over the %d warnings (RTT %lld ms):\n", FeedWarningCount, static_cast<long long>(rtt->count()));
        PrintFigure("X", x, rtt);
        std::printf("   target median <= %.1f RTT: %s\n", TextTarget, median <= TextTarget ? "met" : "NOT met");
        PrintFigure("Misskey", misskeyMs, rtt);
        std::printf("\n");
        PrintFigure("Bluesky", blueskyMs, rtt);
        std::printf("\n");
    } else {
        PrintFigure("X", x, rtt);
        PrintFigure("Misskey", misskeyMs, rtt);
        PrintFigure("Bluesky", blueskyMs, rtt);
    }
    std::printf("  new connections during a warning: at most %zu, %zu in all; %zu accepted in this run\n",
                mostConnections, allConnections, accepted() - acceptedAtStart);
    const std::vector<std::vector<double>> steps = PostSteps(infoLog, FeedWarningCount);
    if (steps.size() == StepNames.size() && !steps[0].empty()) {
        std::printf("  steps of the X post inside Tremlark, from its information log (median / p99, whole ms, to the "
                    "answer):\n");
        for (std::size_t i = 0; i < StepNames.size(); ++i)
            std::printf("    %-36s %4.0f / %4.0f\n", StepNames[i], Percentile(steps[i], 0.5),
                        Percentile(steps[i], 0.99));
    }
    if (CountLines(errorLog, "") > CountLines(errorLog, "TMMFileStringList.MapFile"))
        PrintErrorLog(errorLog);
    return 0;
}

} // namespace

int RunFeedLatency(TFeedSource source, std::optional<std::chrono::milliseconds> rtt)
{
    try {
        return Run(source, rtt);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "feed mode: %s\n", e.what());
        return 1;
    }
}

} // namespace latencybench
