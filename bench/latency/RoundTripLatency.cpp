#include "RoundTripLatency.h"

#include "EmulatorHosts.h"
#include "InfoLog.h"
#include "PngWriter.h"
#include "PollUntil.h"
#include "RttRelay.h"
#include "TremlarkProcess.h"
#include "emulator/Emulator.h"
#include "platform/PeerMessageSender.h"
#include "quake/MemoryMappedFileUnit.h"
#include "quake/link/PeerMessages.h"
#include "quake/link/ProgramNames.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace latencybench {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using TMs = std::chrono::duration<double, std::milli>;

constexpr int Runs = 5;
constexpr auto ConnectLimit = 10s; // for Tremlark's first connection after its start
constexpr auto WarmLimit = 3s;     // then for a request on it
constexpr auto PostLimit = 30s;    // for a warning's post, and for its answer
constexpr double TextTarget = 0.6; // round trips
constexpr double MapTarget = 1.7;

struct TCase
{
    const char* Name;
    bool Map;
    std::chrono::seconds Idle; // after the previous post's answer; 0: the first after start
};
const TCase Cases[] = {{"text, first after start", false, 0s},
                       {"map, after 30 s idle", true, 30s},
                       {"map, 2 s after the last", true, 2s},
                       {"text, after 30 s idle", false, 30s},
                       {"text, 2 s after the last", false, 2s}};
constexpr std::size_t CaseCount = std::size(Cases);

struct TResult
{
    double Ms = 0;
    std::size_t NewConnections = 0;
    int Connection = 0; // the service's serial of the connection the post came on
};

// The bench's earthquake; each report number is used once, so no two texts are alike.
std::string WarningRecord(int report, const std::string& image)
{
    return "0,20140413181612," + std::to_string(report) +
           ",1,20140413181702,20140413224802,20140413224902,福島県沖,289,37.30N 141.20E,5.1,60,1.8,3,80.5,153.2,0,"
           "123456789,正常," +
           image + ",98";
}

// The text of the warning with this report number holds this, and no other text does.
std::string ReportMark(int report)
{
    return "第" + std::to_string(report) + "報";
}

bool IsPostOf(const emulator::TRecordedRequest& request, int report)
{
    return request.Method == "POST" && request.Path == "/2/tweets" &&
           request.Body.find(ReportMark(report)) != std::string::npos;
}

// The first tweet request of the warning with this report number; a retry may follow it.
std::optional<emulator::TRecordedRequest> WaitForPost(const emulator::TEmulator& server, int report)
{
    std::optional<emulator::TRecordedRequest> found;
    PollUntil(
        [&] {
            for (emulator::TRecordedRequest& request : server.Requests())
                if (IsPostOf(request, report)) {
                    found = std::move(request);
                    return true;
                }
            return false;
        },
        PostLimit);
    return found;
}

// What the service saw in one run, for a run that did not go as planned.
void PrintRequests(const emulator::TEmulator& server, std::chrono::system_clock::time_point started)
{
    const auto base = std::chrono::duration_cast<std::chrono::milliseconds>(started.time_since_epoch()).count();
    std::printf("  the service's requests in this run (ms after Tremlark's start, connection):\n");
    for (const emulator::TRecordedRequest& request : server.Requests())
        std::printf("    %7lld %-4s %-20s %d\n", request.ReceivedMs - static_cast<long long>(base),
                    request.Method.c_str(), request.Path.c_str(), request.Connection);
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void PrintErrorLog(const std::filesystem::path& file, std::size_t from)
{
    std::ifstream in(file);
    std::size_t number = 0;
    for (std::string line; std::getline(in, line);)
        if (number++ >= from)
            std::fprintf(stderr, "  TremlarkError.log: %s\n", line.c_str());
}

} // namespace

int RunRoundTrip(std::chrono::milliseconds rtt)
{
    const auto tree = MakeScratchTree();
    if (!tree)
        return 1;
    emulator::TEmulator server;
    // Shorter than the idles below, so a connection left idle is gone when the next warning comes.
    server.SetIdleClose(20s);
    const int port = server.Start(0);
    emulator::TOAuthSettings settings;
    settings.RedirectUri = server.BaseUrl() + "/home";
    server.EnableOAuth(settings);
    // The runs post more than the service's day allows; the limits are not what is measured.
    emulator::TApiSettings api;
    api.PostLimit = api.DailyPostLimit = api.UserDailyPostLimit = 100000;
    server.EnableApi(api);
    server.SetResponse("/home", {200, {}, "welcome"});
    // Signing in is not measured: it goes to the emulator directly.
    testsupport::UseEmulatorHosts(server);
    if (!AuthorizeInto(server, settings, tree->App)) {
        std::fprintf(stderr, "authorisation against the emulator failed\n");
        return 1;
    }
    rttrelay::TRttRelay relay("127.0.0.1", port, rtt);
    const std::string relayUrl = "https://127.0.0.1:" + std::to_string(relay.Port());
    for (const char* host : {"WRENPOST_API_HOST", "WRENPOST_UPLOAD_HOST", "WRENPOST_SITE_HOST"})
        setenv(host, relayUrl.c_str(), 1);
    setenv("WRENPOST_MEDIA_API", "v2", 1);

    std::printf("DATA message to the post request reaching the service, %lld ms round trip (relay at %s), "
                "media over v2;\n%d runs of a fresh Tremlark, five warnings each\n",
                static_cast<long long>(rtt.count()), relayUrl.c_str(), Runs);
    std::fflush(stdout);

    const std::filesystem::path infoLog = tree->App / "TremlarkInfo.log", errorLog = tree->App / "TremlarkError.log";
    tremlark::TMMFileStringList block(true, false);
    platform::TPeerMessageSender receiver(tremlark::PeerChannel());
    std::vector<TResult> results[CaseCount];
    int report = 0;
    bool failed = false;
    for (int run = 1; run <= Runs && !failed; ++run) {
        block.Clear(); // a fresh Tremlark reads the list from its start
        server.ClearRequests();
        const std::size_t postedBefore = CountLines(infoLog, "Posted "), errorsBefore = CountLines(errorLog, "");
        const std::size_t acceptedBefore = relay.ConnectionsAccepted();
        const auto started = Clock::now();
        const auto startedWall = std::chrono::system_clock::now();
        const pid_t tremlark = StartTremlark(*tree);
        if (tremlark == 0) {
            std::fprintf(stderr, "Tremlark did not start\n");
            return 1;
        }
        // Time to open its warm connection, if it keeps one: the first connection, then a request on it.
        const bool connected = relay.WaitForConnections(acceptedBefore + 1, ConnectLimit);
        const bool requested = connected && PollUntil([&] { return !server.Requests().empty(); }, WarmLimit);
        // The connection is free once the answer is back, RTT/2 after the request came; a warning
        // sooner than that would find it busy.
        if (requested)
            std::this_thread::sleep_for(rtt);
        if (connected)
            std::printf("run %d: Tremlark's first connection %.0f ms after its start, %s\n", run,
                        TMs(relay.AcceptTimes()[acceptedBefore] - started).count(),
                        requested ? "then a request" : "no request within 3 s");
        else
            std::printf("run %d: no connection within 10 s of Tremlark's start\n", run);

        for (std::size_t c = 0; c < CaseCount && !failed; ++c) {
            const TCase& which = Cases[c];
            if (which.Idle > 0s) {
                // The idle counts from the previous post's answer, which its "Posted" line marks.
                if (!PollUntil([&] { return CountLines(infoLog, "Posted ") >= postedBefore + c; }, PostLimit)) {
                    std::fprintf(stderr, "run %d: the answer to warning %zu never came\n", run, c);
                    failed = true;
                    break;
                }
                std::this_thread::sleep_for(which.Idle);
            }
            ++report;
            const std::string image = which.Map ? "Rtt" + std::to_string(report) : std::string();
            if (which.Map)
                seismoorsim::WriteMapImage(tree->App, image);
            block.Add(QString::fromStdString(WarningRecord(report, image)));
            const auto sent = Clock::now();
            const auto sentWall = std::chrono::system_clock::now();
            receiver.Send(tremlark::peer_message::Data, 0, 0);
            const auto post = WaitForPost(server, report);
            if (!post) {
                std::fprintf(stderr, "run %d: the post of warning %zu never came\n", run, c + 1);
                failed = true;
                break;
            }
            // The service stamps arrivals in whole milliseconds of the wall clock.
            const double ms = static_cast<double>(post->ReceivedMs) - TMs(sentWall.time_since_epoch()).count();
            const auto arrived = sent + std::chrono::duration_cast<Clock::duration>(TMs(ms + 1));
            const TResult result{ms, relay.ConnectionsBetween(sent, arrived), post->Connection};
            results[c].push_back(result);
            std::printf("  %-26s %6.0f ms  %5.2f RTT  %zu new connection(s), posted on the service's connection %d\n",
                        which.Name, result.Ms, result.Ms / static_cast<double>(rtt.count()), result.NewConnections,
                        result.Connection);
            std::fflush(stdout);
        }
        PollUntil([&] { return CountLines(infoLog, "Posted ") >= postedBefore + CaseCount; }, PostLimit);
        receiver.Send(tremlark::peer_message::Close, 0, 0);
        AwaitEnd(tremlark, 15);

        // Every warning became its own tweet, the map ones with their picture, each posted once.
        const std::vector<emulator::TPostedTweet> tweets = server.Tweets();
        const std::size_t taken = std::min(tweets.size(), CaseCount);
        bool whole = tweets.size() == static_cast<std::size_t>(run) * CaseCount;
        for (std::size_t c = 0; whole && c < CaseCount; ++c)
            whole = Cases[c].Map == !tweets[tweets.size() - taken + c].MediaIds.empty();
        const std::vector<emulator::TRecordedRequest> requests = server.Requests();
        const auto posts = std::count_if(requests.begin(), requests.end(),
                                         [](const auto& r) { return r.Method == "POST" && r.Path == "/2/tweets"; });
        std::printf("  %zu connection(s) accepted by the relay in this run; tweets %s; %lld post request(s)\n",
                    relay.ConnectionsAccepted() - acceptedBefore, whole ? "as expected" : "NOT as expected",
                    static_cast<long long>(posts));
        if (!whole || posts != static_cast<long long>(CaseCount))
            PrintRequests(server, startedWall);
        if (!whole || CountLines(errorLog, "") > errorsBefore)
            PrintErrorLog(errorLog, errorsBefore);
        failed = failed || !whole;
    }
    std::error_code ignored;
    std::filesystem::remove_all(tree->Root, ignored);
    if (failed)
        return 1;

    std::printf("median of %d runs (RTT %lld ms):\n", Runs, static_cast<long long>(rtt.count()));
    bool allMet = true;
    for (std::size_t c = 0; c < CaseCount; ++c) {
        std::vector<double> ms;
        std::size_t mostConnections = 0;
        for (const TResult& result : results[c]) {
            ms.push_back(result.Ms);
            mostConnections = std::max(mostConnections, result.NewConnections);
        }
        const double median = Median(ms), inRtt = median / static_cast<double>(rtt.count());
        const double target = Cases[c].Map ? MapTarget : TextTarget;
        const bool met = inRtt <= target && mostConnections == 0;
        allMet = allMet && met;
        std::printf("  %-26s %6.0f ms  %5.2f RTT  new connections at most %zu   target <= %.1f RTT, none new: %s\n",
                    Cases[c].Name, median, inRtt, mostConnections, target, met ? "met" : "NOT met");
    }
    std::printf("all targets met: %s\n", allMet ? "yes" : "no");
    return 0;
}

} // namespace latencybench
