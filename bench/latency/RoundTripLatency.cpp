/*
 * Measures how long a warning takes from its DATA message to each network's post request arriving
 * at the emulator, with a delaying relay in front of it for each network. RunRoundTrip prepares
 * the emulator, relays, environment and settings first, because Tremlark inherits them when it
 * starts. Each run then feeds the warnings of Cases through the shared block, finds the resulting
 * requests by their report number and stores a TResult per network and case. CheckRun compares
 * what the emulator took with Cases, and the medians are printed only if no run failed. One index
 * stands for the same network in every array.
 */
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
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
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
constexpr auto ConnectLimit = 10s; // for Tremlark's first connections after its start
constexpr auto WarmLimit = 3s;     // then for requests on them
constexpr auto PostLimit = 30s;    // for a warning's posts, and for their answers
// Compared with the median divided by the round trip: at 200 ms, a text may take 120 ms and a map
// 340 ms. Half a round trip is spent on the way to the service, so a text has 0.1 left for all
// else.
constexpr double TextTarget = 0.6; // round trips
constexpr double MapTarget = 1.7;

struct TCase
{
    const char* Name;
    bool Map;
    std::chrono::seconds Idle; // after the previous posts' answers; 0: the first after start
};
// The order matters: each idle follows the case before it, and WholeRun expects the posts in this
// order. An idle of 30 s outlasts the emulator's 20 s limit for idle connections, one of 2 s does
// not.
const TCase Cases[] = {{"text, first after start", false, 0s},
                       {"map, after 30 s idle", true, 30s},
                       {"map, 2 s after the last", true, 2s},
                       {"text, after 30 s idle", false, 30s},
                       {"text, 2 s after the last", false, 2s}};
constexpr std::size_t CaseCount = std::size(Cases);

// One network's road: the request that posts, the information-log text of a post's answer, and
// the relay in front of the emulator that stands in for its service.
struct TNetwork
{
    const char* Name;
    const char* PostPath;
    // Counted in the information log to tell how many posts have been answered.
    const char* PostedLine;
    // Null until the emulator's port is known; WriteNetworkSettings needs it set.
    std::unique_ptr<rttrelay::TRttRelay> Relay;
};
// WriteNetworkSettings and CheckRun rely on the order X, Misskey, Bluesky.
constexpr std::size_t NetworkCount = 3;

struct TResult
{
    double Ms = 0;
    // Counted by the relay between the DATA message and the post's arrival; a single one misses
    // the target.
    std::size_t NewConnections = 0;
    int Connection = 0; // the service's serial of the connection the post came on
};

// The bench's earthquake; each report number is used once, so no two texts are alike.
std::string WarningRecord(int report, const std::string& image)
{
    // The report number is the third field and the image the last but one: report 2 with image
    // Rtt2 ends in "正常,Rtt2,98", and a text-only record leaves that field empty.
    return "0,20140413181612," + std::to_string(report) +
           ",1,20140413181702,20140413224802,20140413224902,福島県沖,289,37.30N 141.20E,5.1,60,1.8,3,80.5,153.2,0,"
           "123456789,正常," +
           image + ",98";
}

// The text of the warning with this report number holds this, and no other text does.
std::string ReportMark(int report)
{
    // The characters on both sides keep report 1 from matching report 11: "第1報" does not occur in
    // "第11報".
    return "第" + std::to_string(report) + "報";
}

// All networks share one emulator and so one request list; the path tells them apart and the mark
// tells the warnings apart.
bool IsPostOf(const emulator::TRecordedRequest& request, const TNetwork& network, int report)
{
    return request.Method == "POST" && request.Path == network.PostPath &&
           request.Body.find(ReportMark(report)) != std::string::npos;
}

// Retries count too, so a run with one retry yields six here instead of five.
std::size_t PostRequests(const std::vector<emulator::TRecordedRequest>& requests, const TNetwork& network)
{
    return static_cast<std::size_t>(std::count_if(requests.begin(), requests.end(), [&](const auto& r) {
        return r.Method == "POST" && r.Path == network.PostPath;
    }));
}

// Each network's first post request of the warning with this report number (a retry may follow
// it); nothing for a network whose request did not come.
std::array<std::optional<emulator::TRecordedRequest>, NetworkCount>
WaitForPosts(const emulator::TEmulator& server, const std::array<TNetwork, NetworkCount>& networks, int report)
{
    // Kept from poll to poll: a network once found is not searched again, so a later retry cannot
    // replace its first request.
    std::array<std::optional<emulator::TRecordedRequest>, NetworkCount> found;
    PollUntil(
        [&] {
            const std::vector<emulator::TRecordedRequest> requests = server.Requests();
            for (std::size_t n = 0; n < NetworkCount; ++n)
                for (std::size_t i = 0; i < requests.size() && !found[n]; ++i)
                    if (IsPostOf(requests[i], networks[n], report))
                        found[n] = requests[i];
            return std::all_of(found.begin(), found.end(), [](const auto& post) { return post.has_value(); });
        },
        PostLimit);
    // After the time limit this may be only partly filled; the caller checks each entry.
    return found;
}

// What the services saw in one run, for a run that did not go as planned.
void PrintRequests(const emulator::TEmulator& server, std::chrono::system_clock::time_point started)
{
    // ReceivedMs counts wall-clock milliseconds since the epoch, so the start is brought to the
    // same unit before subtracting.
    const auto base = std::chrono::duration_cast<std::chrono::milliseconds>(started.time_since_epoch()).count();
    std::printf("  the services' requests in this run (ms after Tremlark's start, connection):\n");
    for (const emulator::TRecordedRequest& request : server.Requests())
        std::printf("    %7lld %-4s %-36s %d\n", request.ReceivedMs - static_cast<long long>(base),
                    request.Method.c_str(), request.Path.c_str(), request.Connection);
}

// Takes a copy because it sorts, and needs at least one value. Five values give the third
// smallest; four would give the mean of the second and third.
double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void PrintErrorLog(const std::filesystem::path& file, std::size_t from)
{
    // Skips the first `from` lines, those written before the run: with 12 of them, printing begins
    // at the 13th. A log that cannot be opened prints nothing.
    std::ifstream in(file);
    std::size_t number = 0;
    for (std::string line; std::getline(in, line);)
        if (number++ >= from)
            std::fprintf(stderr, "  TremlarkError.log: %s\n", line.c_str());
}

// Misskey and Bluesky on, each pointed at its own relay, with the credentials the emulator knows.
void WriteNetworkSettings(const TScratchTree& tree, const std::array<TNetwork, NetworkCount>& networks,
                          const emulator::TMisskeySettings& misskey, const emulator::TBlueskySettings& bluesky)
{
    auto url = [](const TNetwork& network) { return "https://127.0.0.1:" + std::to_string(network.Relay->Port()); };
    // Each stream is a temporary, so its file is flushed and closed at the end of the statement,
    // before Tremlark is started.
    std::ofstream(tree.App / "Tremlark.ini")
        << "[Misskey]\r\nEnabled=1\r\nServer=" << url(networks[1]) << "\r\nVisibility=public\r\n"
        << "[Bluesky]\r\nEnabled=1\r\nService=" << url(networks[2]) << "\r\nHandle=" << bluesky.Handle << "\r\n";
    std::ofstream(tree.App / "MisskeyToken.txt") << misskey.Token;
    std::ofstream(tree.App / "BlueskyPassword.txt") << bluesky.AppPassword;
}

// Every warning became one post on each network, the map ones with their picture.
struct TRunCheck
{
    std::array<bool, NetworkCount> Whole{};
    std::array<std::size_t, NetworkCount> Requests{};
    // Stricter than what fails the bench: a retry alone makes this false and gets the requests
    // printed, but the runs go on.
    bool Passed() const
    {
        return std::all_of(Whole.begin(), Whole.end(), [](bool whole) { return whole; }) &&
               std::all_of(Requests.begin(), Requests.end(), [](std::size_t n) { return n == CaseCount; });
    }
};

// The emulator's post lists grow over all runs, so run 2 must find exactly ten posts and looks at
// the last five, indexes 5 to 9. A lost or a doubled post changes the count.
template <typename TPost, typename THasPicture>
bool WholeRun(const std::vector<TPost>& posts, int run, THasPicture hasPicture)
{
    if (posts.size() != static_cast<std::size_t>(run) * CaseCount)
        return false;
    for (std::size_t c = 0; c < CaseCount; ++c)
        if (Cases[c].Map != hasPicture(posts[posts.size() - CaseCount + c]))
            return false;
    return true;
}

TRunCheck CheckRun(const emulator::TEmulator& server, const std::array<TNetwork, NetworkCount>& networks, int run)
{
    TRunCheck check;
    check.Whole[0] = WholeRun(server.Tweets(), run, [](const auto& t) { return !t.MediaIds.empty(); });
    check.Whole[1] = WholeRun(server.MisskeyNotes(), run, [](const auto& n) { return !n.FileIds.empty(); });
    check.Whole[2] = WholeRun(server.BlueskyPosts(), run, [](const auto& p) { return !p.BlobCids.empty(); });
    // Holds this run's requests only, since the list is cleared as each run begins.
    const std::vector<emulator::TRecordedRequest> requests = server.Requests();
    for (std::size_t n = 0; n < NetworkCount; ++n)
        check.Requests[n] = PostRequests(requests, networks[n]);
    return check;
}

} // namespace

int RunRoundTrip(std::chrono::milliseconds rtt)
{
    // Comes first because it redirects the home, data and runtime folders and names the shared
    // block through the environment, which all later steps depend on.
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
    emulator::TMisskeySettings misskey;
    // The emulator and Tremlark's token file both take the token from this object, so they agree.
    misskey.Token = "bench-token";
    server.EnableMisskey(misskey);
    const emulator::TBlueskySettings bluesky;
    server.EnableBluesky(bluesky);
    server.SetResponse("/home", {200, {}, "welcome"});
    // Signing in is not measured: it goes to the emulator directly. Its authority is trusted by
    // every network's client.
    testsupport::UseEmulatorHosts(server);
    if (!AuthorizeInto(server, settings, tree->App)) {
        std::fprintf(stderr, "authorisation against the emulator failed\n");
        return 1;
    }
    std::array<TNetwork, NetworkCount> networks = {
        TNetwork{"X", "/2/tweets", "-TOptionsForm.PostTweetResult:Posted ", nullptr},
        TNetwork{"Misskey", "/api/notes/create", "-Misskey:Posted ", nullptr},
        TNetwork{"Bluesky", "/xrpc/com.atproto.repo.createRecord", "-Bluesky:Posted ", nullptr}};
    // The relays live through all runs and their counts keep growing, hence the counts taken
    // before each run.
    for (TNetwork& network : networks)
        network.Relay = std::make_unique<rttrelay::TRttRelay>("127.0.0.1", port, rtt);
    const std::string xUrl = "https://127.0.0.1:" + std::to_string(networks[0].Relay->Port());
    // Set only after signing in, so that Tremlark's requests pass the relay while the sign-in did
    // not. The 1 replaces a value already there.
    for (const char* host : {"WRENPOST_API_HOST", "WRENPOST_UPLOAD_HOST", "WRENPOST_SITE_HOST"})
        setenv(host, xUrl.c_str(), 1);
    setenv("WRENPOST_MEDIA_API", "v2", 1);
    WriteNetworkSettings(*tree, networks, misskey, bluesky);

    std::printf("DATA message to each network's post request reaching its service, %lld ms round trip, each "
                "network behind a relay of its own (",
                static_cast<long long>(rtt.count()));
    for (std::size_t n = 0; n < NetworkCount; ++n)
        std::printf("%s%s at 127.0.0.1:%d", n ? ", " : "", networks[n].Name, networks[n].Relay->Port());
    std::printf("), X's media over v2;\n%d runs of a fresh Tremlark, five warnings each\n", Runs);
    std::fflush(stdout);

    const std::filesystem::path infoLog = tree->App / "TremlarkInfo.log", errorLog = tree->App / "TremlarkError.log";
    // Must exist before Tremlark starts, and be created after the scratch tree has set the block's
    // name.
    tremlark::TMMFileStringList block(true, false);
    platform::TPeerMessageSender receiver(tremlark::PeerChannel());
    std::vector<TResult> results[NetworkCount][CaseCount];
    // Goes on across runs, 1 to 5 in the first and 6 to 10 in the second, because the emulator
    // keeps the earlier posts.
    int report = 0;
    bool failed = false;
    for (int run = 1; run <= Runs && !failed; ++run) {
        block.Clear(); // a fresh Tremlark reads the list from its start
        server.ClearRequests();
        std::array<std::size_t, NetworkCount> postedBefore{}, acceptedBefore{};
        for (std::size_t n = 0; n < NetworkCount; ++n) {
            // Tremlark's log stays in the tree between runs, so the lines of earlier runs must be
            // left out of the count.
            postedBefore[n] = CountLines(infoLog, networks[n].PostedLine);
            acceptedBefore[n] = networks[n].Relay->ConnectionsAccepted();
        }
        // True once every network has logged at least `count` answers in this run; answered(3)
        // covers the first three warnings.
        auto answered = [&](std::size_t count) {
            for (std::size_t n = 0; n < NetworkCount; ++n)
                if (CountLines(infoLog, networks[n].PostedLine) < postedBefore[n] + count)
                    return false;
            return true;
        };
        const std::size_t errorsBefore = CountLines(errorLog, "");
        // Two clocks: the steady one for waits and the relays' times, the wall clock to compare
        // with the services' stamps.
        const auto started = Clock::now();
        const auto startedWall = std::chrono::system_clock::now();
        const pid_t tremlark = StartTremlark(*tree);
        if (tremlark == 0) {
            std::fprintf(stderr, "Tremlark did not start\n");
            return 1;
        }
        // Time to open the warm connections, where a network keeps one: a first connection on
        // each relay, then as many requests; the connections are free once the answers are back.
        std::printf("run %d: first connections after Tremlark's start:", run);
        std::size_t connected = 0;
        for (std::size_t n = 0; n < NetworkCount; ++n) {
            const TNetwork& network = networks[n];
            // The networks share one deadline: if X takes 4 s, Misskey has 6 s left. Past it the
            // wait is zero, and connections already accepted still count.
            const auto left = std::max<Clock::duration>(0s, started + ConnectLimit - Clock::now());
            // With 3 connections accepted before this run, it waits for the 4th, whose time is at
            // index 3.
            if (network.Relay->WaitForConnections(acceptedBefore[n] + 1, left)) {
                ++connected;
                std::printf("%s %s %.0f ms", n ? "," : "", network.Name,
                            TMs(network.Relay->AcceptTimes()[acceptedBefore[n]] - started).count());
            } else {
                std::printf("%s %s none within 10 s", n ? "," : "", network.Name);
            }
        }
        // Expects as many requests in total as there are connected networks; a network without a
        // connection is not waited for.
        const bool requested = PollUntil([&] { return server.Requests().size() >= connected; }, WarmLimit);
        // A request seen here still has its answer on the way back, which takes half a round trip;
        // a whole one leaves some margin.
        if (requested && connected > 0)
            std::this_thread::sleep_for(rtt);
        std::printf("; %zu request(s) on them\n", server.Requests().size());

        for (std::size_t c = 0; c < CaseCount && !failed; ++c) {
            const TCase& which = Cases[c];
            if (which.Idle > 0s) {
                // The idle counts from the previous posts' answers, which their "Posted" lines mark.
                if (!PollUntil([&] { return answered(c); }, PostLimit)) {
                    // The zero-based c is also the one-based number of the warning before this
                    // one.
                    std::fprintf(stderr, "run %d: the answers to warning %zu never came\n", run, c);
                    failed = true;
                    break;
                }
                std::this_thread::sleep_for(which.Idle);
            }
            ++report;
            const std::string image = which.Map ? "Rtt" + std::to_string(report) : std::string();
            // The picture must be on disk before the record that names it is announced.
            if (which.Map)
                seismoorsim::WriteMapImage(tree->App, image);
            block.Add(QString::fromStdString(WarningRecord(report, image)));
            // Taken after the picture and the record are written, so their cost is not measured,
            // and just before the message that makes Tremlark read the block.
            const auto sent = Clock::now();
            const auto sentWall = std::chrono::system_clock::now();
            receiver.Send(tremlark::peer_message::Data, 0, 0);
            const auto posts = WaitForPosts(server, networks, report);
            for (std::size_t n = 0; n < NetworkCount; ++n) {
                const TNetwork& network = networks[n];
                if (!posts[n]) {
                    std::printf("  %-26s %-8s never came\n", n ? "" : which.Name, network.Name);
                    std::fprintf(stderr, "run %d: %s's post of warning %zu never came\n", run, network.Name, c + 1);
                    // The other networks of this warning are still reported; the loop over the
                    // cases ends after them.
                    failed = true;
                    continue;
                }
                // The services stamp arrivals in whole milliseconds of the wall clock.
                const double ms = static_cast<double>(posts[n]->ReceivedMs) - TMs(sentWall.time_since_epoch()).count();
                // Moves the arrival to the steady clock for the relay. Sent at 1000.4 and stamped
                // 1120 gives 119.6 ms; the added millisecond makes up for the stamp's lost
                // fraction, so a connection opened just before the arrival is counted.
                const auto arrived = sent + std::chrono::duration_cast<Clock::duration>(TMs(ms + 1));
                const TResult result{ms, network.Relay->ConnectionsBetween(sent, arrived), posts[n]->Connection};
                results[n][c].push_back(result);
                std::printf("  %-26s %-8s %6.0f ms  %5.2f RTT  %zu new connection(s), posted on the service's "
                            "connection %d\n",
                            n ? "" : which.Name, network.Name, result.Ms, result.Ms / static_cast<double>(rtt.count()),
                            result.NewConnections, result.Connection);
            }
            std::fflush(stdout);
        }
        // Lets the last warning's answers come in before Tremlark is told to close. A timeout is
        // not handled here; the check below looks at the posts.
        PollUntil([&] { return answered(CaseCount); }, PostLimit);
        receiver.Send(tremlark::peer_message::Close, 0, 0);
        AwaitEnd(tremlark, 15);

        const TRunCheck check = CheckRun(server, networks, run);
        std::printf("  in this run:");
        for (std::size_t n = 0; n < NetworkCount; ++n)
            std::printf("%s %s %zu connection(s) accepted, posts %s, %zu post request(s)", n ? ";" : "",
                        networks[n].Name, networks[n].Relay->ConnectionsAccepted() - acceptedBefore[n],
                        check.Whole[n] ? "as expected" : "NOT as expected", check.Requests[n]);
        std::printf("\n");
        if (!check.Passed())
            PrintRequests(server, startedWall);
        // New error lines are shown even for a run that passed.
        if (!check.Passed() || CountLines(errorLog, "") > errorsBefore)
            PrintErrorLog(errorLog, errorsBefore);
        failed = failed || !std::all_of(check.Whole.begin(), check.Whole.end(), [](bool whole) { return whole; });
    }
    std::error_code ignored;
    // A tree that cannot be deleted does not change the result.
    std::filesystem::remove_all(tree->Root, ignored);
    // Past this point every network and case has one result per run, which Median relies on.
    if (failed)
        return 1;

    std::printf("median of %d runs (RTT %lld ms):\n", Runs, static_cast<long long>(rtt.count()));
    bool allMet = true;
    for (std::size_t c = 0; c < CaseCount; ++c)
        for (std::size_t n = 0; n < NetworkCount; ++n) {
            std::vector<double> ms;
            std::size_t mostConnections = 0;
            for (const TResult& result : results[n][c]) {
                ms.push_back(result.Ms);
                // The highest count, not the median: one new connection in a single run misses the
                // target.
                mostConnections = std::max(mostConnections, result.NewConnections);
            }
            const double median = Median(ms), inRtt = median / static_cast<double>(rtt.count());
            const double target = Cases[c].Map ? MapTarget : TextTarget;
            const bool met = inRtt <= target && mostConnections == 0;
            allMet = allMet && met;
            std::printf("  %-26s %-8s %6.0f ms  %5.2f RTT  new connections at most %zu   target <= %.1f RTT, none "
                        "new: %s\n",
                        n ? "" : Cases[c].Name, networks[n].Name, median, inRtt, mostConnections, target,
                        met ? "met" : "NOT met");
        }
    std::printf("all targets met: %s\n", allMet ? "yes" : "no");
    // Missed targets still return 0; 1 means that the measurement itself could not be completed.
    return 0;
}

} // namespace latencybench
