/*
 * Runs a background thread that keeps a pooled connection to each given host open by sending a
 * HEAD request when the idle time runs out or the server has closed the connection. The thread
 * sleeps in poll on a wake-up pipe and on the idle sockets; the pool's return notice and the
 * destructor write to that pipe. Once the thread runs, it alone touches the host states, so they
 * need no lock.
 */
#include "wrenhttp/ConnectionKeeper.h"

#include "wrenhttp/ExtraCaFile.h"
#include "wrenhttp/HttpClient.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <stdexcept>
#include <thread>

namespace wrenpost {

namespace {

using TSteady = std::chrono::steady_clock;

// The hosts share one thread, so this bounds how long a silent one can hold up the others per
// probe.
constexpr long KeepWarmLimitMs = 10000;

struct THostState
{
    std::string Url;
    std::string ProbeUrl;
    // Idle time after which a probe is due. Learn can only shorten it.
    TSteady::duration RefreshAfter{};
    bool Probed = false;
    TSteady::time_point LastProbe{};
    TSteady::time_point LastActivity{}; // as the pool last told it
    std::uint64_t Lends = 0;            // likewise
    std::vector<int> Signalled;         // sockets that showed the server's close since the last probe
    // Set while probes fail, so that trouble and recovery are each reported once.
    bool Failing = false;
};

// Rounds up, so that poll does not return just before the due time: 1.2 ms becomes 2. A time
// already past gives 0, and no due time gives -1, which poll takes as waiting without end.
int PollTimeout(TSteady::time_point next, TSteady::time_point now)
{
    if (next == TSteady::time_point::max())
        return -1;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(next - now).count();
    return static_cast<int>(std::clamp<long long>(ms, 0, INT_MAX));
}

} // namespace

struct TConnectionKeeper::TImpl
{
    std::shared_ptr<TConnectionPool> Pool;
    TKeepWarmSettings Settings;
    TKeeperReport Report;
    // Part of the pool's key: State finds the probes' connections only under the file their
    // clients use.
    std::string CaFile = ExtraCaFile();
    std::vector<THostState> Hosts;
    std::atomic<bool> Stop{false};
    // Wake[0] is polled and drained, Wake[1] written. Both ends are non-blocking, so neither Nudge
    // nor Drain can hang.
    int Wake[2] = {-1, -1};
    std::thread Thread;

    void Run();
    void KeepWarm(THostState& host);
    void Learn(THostState& host, TSteady::time_point now);
    bool StillIdle(const THostState& host) const;
    void Nudge() const
    {
        const char byte = 1;
        [[maybe_unused]] const auto written = write(Wake[1], &byte, 1); // a full pipe wakes it as well
    }
    void Tell(const std::string& text) const
    {
        if (Report)
            Report(text);
    }
    void Drain() const
    {
        char buffer[64];
        while (read(Wake[0], buffer, sizeof buffer) > 0) {
        }
    }
};

TConnectionKeeper::TConnectionKeeper(std::shared_ptr<TConnectionPool> pool, std::vector<TKeptHost> hosts,
                                     TKeepWarmSettings settings, TKeeperReport report)
    : FImpl(std::make_unique<TImpl>())
{
    TImpl& d = *FImpl;
    d.Pool = std::move(pool);
    d.Settings = settings;
    d.Report = std::move(report);
    // Learn clamps between MinInterval and RefreshAfter, which needs the first to be no larger
    // than the second.
    d.Settings.RefreshAfter = std::max(settings.RefreshAfter, settings.MinInterval);
    for (auto& host : hosts) {
        THostState state;
        state.Url = std::move(host.Url);
        state.ProbeUrl = std::move(host.ProbeUrl);
        state.RefreshAfter = d.Settings.RefreshAfter;
        d.Hosts.push_back(std::move(state));
    }
    if (pipe2(d.Wake, O_NONBLOCK | O_CLOEXEC) != 0)
        throw std::runtime_error("keep-warm: cannot make its wake-up pipe");
    // The notice refers to the TImpl, so it must come off before that goes away: in the
    // destructor, and below if the thread cannot start.
    d.Pool->SetReturnNotice([&d] { d.Nudge(); });
    try {
        d.Thread = std::thread([&d] { d.Run(); });
    } catch (...) {
        d.Pool->SetReturnNotice(nullptr);
        close(d.Wake[0]);
        close(d.Wake[1]);
        throw;
    }
}

TConnectionKeeper::~TConnectionKeeper()
{
    TImpl& d = *FImpl;
    // Order matters: once the notice is off, no returning handle can write to the pipe closed
    // below. Stop is raised before the nudge, so that the woken thread sees it, and it also cuts
    // short a probe under way.
    d.Pool->SetReturnNotice(nullptr);
    d.Stop = true;
    d.Nudge();
    d.Thread.join();
    close(d.Wake[0]);
    close(d.Wake[1]);
}

void TConnectionKeeper::TImpl::Run()
{
#if defined(__GLIBC__)
    pthread_setname_np(pthread_self(), ThreadName); // so that a look at the process tells its keepers
#endif
    while (!Stop) {
        const auto now = TSteady::now();
        // watched[i] belongs to owners[i]; entry 0 is the pipe and has no host.
        std::vector<pollfd> watched{{Wake[0], POLLIN, 0}};
        std::vector<THostState*> owners{nullptr};
        auto next = TSteady::time_point::max();
        THostState* due = nullptr;
        for (auto& host : Hosts) {
            TConnectionPool::TOriginState state;
            try {
                state = Pool->State(host.Url, CaFile);
            } catch (const std::exception&) {
                continue; // an address curl cannot read: its exchanges report it
            }
            host.LastActivity = state.LastActivity;
            host.Lends = state.Lends;
            if (state.Busy > 0)
                continue; // an exchange holds it warm; giving its handle back wakes this thread
            // A socket that has signalled stays out: it would make poll return at once every
            // round, and it no longer counts as a warm connection.
            std::vector<int> open;
            for (const int socket : state.IdleSockets)
                if (std::find(host.Signalled.begin(), host.Signalled.end(), socket) == host.Signalled.end())
                    open.push_back(socket);
            const auto soonest = host.Probed ? host.LastProbe + Settings.MinInterval : now;
            // With MinInterval 5 s, RefreshAfter 60 s, a probe at 0 s and activity at 20 s, an
            // open connection makes the host due at max(5, 80) = 80 s; with none open it is due at
            // 5 s.
            const auto when = open.empty() ? soonest : std::max(soonest, state.LastActivity + host.RefreshAfter);
            for (const int socket : open) {
                watched.push_back({socket, static_cast<short>(POLLIN | POLLRDHUP), 0});
                owners.push_back(&host);
            }
            if (when < next) {
                next = when;
                due = &host;
            }
        }
        if (due && next <= now) {
            KeepWarm(*due);
            continue;
        }
        // Only reads readiness: the sockets stay curl's, which reads whatever came when it reuses one.
        const int ready = poll(watched.data(), watched.size(), PollTimeout(next, now));
        if (ready < 0 && errno != EINTR)
            break;
        if (watched[0].revents)
            Drain();
        for (std::size_t i = 1; ready > 0 && i < watched.size(); ++i)
            if (watched[i].revents && StillIdle(*owners[i])) {
                owners[i]->Signalled.push_back(watched[i].fd);
                Learn(*owners[i], TSteady::now());
            }
    }
}

// A socket that an exchange borrowed meanwhile shows its answer, not the server's close.
bool TConnectionKeeper::TImpl::StillIdle(const THostState& host) const
{
    try {
        // Lends grows with each handle lent, so an unchanged count means the socket has served no
        // exchange since Run read the state.
        return Pool->State(host.Url, CaFile).Lends == host.Lends;
    } catch (const std::exception&) {
        return false;
    }
}

// A server that closes connections idle for some time is refreshed a little before it would.
void TConnectionKeeper::TImpl::Learn(THostState& host, TSteady::time_point now)
{
    const auto idle = now - host.LastActivity;
    if (host.LastActivity == TSteady::time_point{} || idle < Settings.MinInterval)
        return;
    // A close after 80 s idle leaves a margin of 10 s and so a refresh after 70 s; after 4 s the
    // margin is the minimum of 1 s. The clamp then applies the bounds.
    const auto margin = std::max<TSteady::duration>(std::chrono::seconds(1), idle / 8);
    host.RefreshAfter = std::clamp<TSteady::duration>(idle - margin, Settings.MinInterval, host.RefreshAfter);
}

void TConnectionKeeper::TImpl::KeepWarm(THostState& host)
{
    host.Probed = true;
    // Noted before the request, so that a failing host also waits MinInterval for its next probe.
    host.LastProbe = TSteady::now();
    // A new connection may get the number of a closed socket; an entry left here would hide it
    // from Run.
    host.Signalled.clear();
    try {
        THttpClient client(Pool);
        client.SetTimeLimit(KeepWarmLimitMs);
        client.SetAbortFlag(&Stop);
        client.Head(host.ProbeUrl); // any answer will do: the connection is what counts
        if (host.Failing)
            Tell(host.Url + " answers again");
        host.Failing = false;
    } catch (const std::exception& e) {
        // Once per spell of trouble, not every interval.
        if (!host.Failing && !Stop)
            Tell(host.Url + ": " + e.what());
        // A probe cut short by Stop does not count as trouble.
        host.Failing = !Stop;
    }
}

} // namespace wrenpost
