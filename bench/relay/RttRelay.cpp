#include "RttRelay.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <list>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

namespace rttrelay {
namespace {

constexpr std::size_t ReadSize = 256 << 10;
// More than a whole benchmark upload may wait in one direction, so only the delay limits throughput.
constexpr std::size_t QueueLimit = 64 << 20;
// Reads per readiness report, so that one busy connection does not starve the others.
constexpr int ReadsPerEvent = 16;
constexpr int EventBatch = 64;

std::runtime_error SystemError(const std::string& what)
{
    return std::runtime_error(what + ": " + std::strerror(errno));
}

void NoDelay(int fd)
{
    // The delay is the relay's to add; Nagle's algorithm would add its own on top.
    int yes = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
}

struct TChunk
{
    TClock::time_point Due;
    std::vector<char> Bytes;
    std::size_t Sent = 0;
};

enum class TEnd
{
    None,
    HalfClose, // the source sent its end of stream
    Close      // the source is gone: the whole connection closes
};

// Bytes read from one side on their way to the other, each with the moment it may go on.
struct TStream
{
    std::deque<TChunk> Chunks;
    std::size_t Queued = 0;
    TClock::time_point LastDue{};
    TEnd End = TEnd::None; // passed on after the last chunk, at EndDue
    TClock::time_point EndDue{};
    bool HalfClosed = false; // a half-close was passed on
    bool SourceDone = false; // nothing more is read from the source
};

struct TPair;

struct TWatch
{
    TPair* Pair = nullptr;
    int Side = 0;
};

struct TSide
{
    int Fd = -1;
    TWatch Watch;
    std::uint32_t Events = 0; // what epoll watches now; 0: not registered
    bool Dead = false;        // reset or gone: nothing more is written to it
    bool WriteBlocked = false;
    TStream Out; // read from this side, written to the other
};

struct TPair
{
    TSide Sides[2]; // 0: the client, 1: the target
    TClock::time_point Accepted;
    bool TargetConnected = false;
    bool Done = false;
};

constexpr int ClientSide = 0;
constexpr int TargetSide = 1;

} // namespace

struct TRttRelay::TImpl
{
    sockaddr_storage Target{};
    socklen_t TargetLength = 0;
    TClock::duration Rtt{}, Half{};
    int Listen = -1, Epoll = -1, Wake = -1, Timer = -1;
    int Port = 0;
    TWatch ListenWatch, WakeWatch, TimerWatch;
    std::list<TPair> Pairs; // a list, so that the epoll entries' pointers stay valid
    std::vector<char> Buffer = std::vector<char>(ReadSize);

    mutable std::mutex Lock;
    mutable std::condition_variable Changed;
    std::vector<TClock::time_point> Accepts;
    std::size_t Open = 0;

    std::thread Loop;

    ~TImpl();
    void Run();
    void AcceptAll();
    void Connect(TPair& pair, TClock::time_point now);
    void OnSocket(TPair& pair, int side, std::uint32_t events, TClock::time_point now);
    void ReadFrom(TPair& pair, int side, TClock::time_point now, bool ignoreLimit);
    void Pump(TPair& pair, TClock::time_point now);
    void Kill(TPair& pair, int side, TClock::time_point now);
    void Watch(TPair& pair);
    void ClosePair(TPair& pair);
    void ArmTimer();
    TClock::time_point DueOf(const TPair& pair, int side, TClock::time_point now) const;
};

TRttRelay::TImpl::~TImpl()
{
    for (TPair& pair : Pairs)
        for (TSide& side : pair.Sides)
            if (side.Fd >= 0)
                close(side.Fd);
    for (int fd : {Listen, Epoll, Wake, Timer})
        if (fd >= 0)
            close(fd);
}

TClock::time_point TRttRelay::TImpl::DueOf(const TPair& pair, int side, TClock::time_point now) const
{
    // The client could send nothing before the handshake's round trip had ended.
    const TClock::time_point sent = side == ClientSide ? std::max(now, pair.Accepted + Rtt) : now;
    return std::max(sent + Half, pair.Sides[side].Out.LastDue);
}

void TRttRelay::TImpl::Run()
{
    epoll_event events[EventBatch];
    for (;;) {
        ArmTimer();
        const int count = epoll_wait(Epoll, events, EventBatch, -1);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return;
        TClock::time_point now = TClock::now();
        for (int i = 0; i < count; ++i) {
            TWatch* watch = static_cast<TWatch*>(events[i].data.ptr);
            if (watch == &WakeWatch)
                return;
            if (watch == &ListenWatch)
                AcceptAll();
            else if (watch == &TimerWatch) {
                std::uint64_t expirations = 0;
                [[maybe_unused]] const ssize_t n = read(Timer, &expirations, sizeof expirations);
            } else if (!watch->Pair->Done)
                OnSocket(*watch->Pair, watch->Side, events[i].events, now);
        }
        now = TClock::now();
        for (auto pair = Pairs.begin(); pair != Pairs.end();) {
            if (!pair->Done)
                Pump(*pair, now);
            if (pair->Done || (pair->Sides[0].Out.HalfClosed && pair->Sides[1].Out.HalfClosed)) {
                ClosePair(*pair);
                pair = Pairs.erase(pair);
            } else {
                Watch(*pair);
                ++pair;
            }
        }
    }
}

void TRttRelay::TImpl::AcceptAll()
{
    for (;;) {
        const int fd = accept4(Listen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return; // EAGAIN, or a connection that went away before it was taken
        const TClock::time_point now = TClock::now();
        NoDelay(fd);
        TPair& pair = Pairs.emplace_back();
        pair.Accepted = now;
        pair.Sides[ClientSide].Fd = fd;
        for (int side : {ClientSide, TargetSide})
            pair.Sides[side].Watch = {&pair, side};
        {
            std::lock_guard guard(Lock);
            Accepts.push_back(now);
            ++Open;
        }
        Changed.notify_all();
        Connect(pair, now);
        Watch(pair);
    }
}

void TRttRelay::TImpl::Connect(TPair& pair, TClock::time_point now)
{
    TSide& target = pair.Sides[TargetSide];
    target.Fd = socket(Target.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (target.Fd < 0)
        return Kill(pair, TargetSide, now);
    NoDelay(target.Fd);
    if (connect(target.Fd, reinterpret_cast<const sockaddr*>(&Target), TargetLength) == 0)
        pair.TargetConnected = true;
    else if (errno != EINPROGRESS)
        Kill(pair, TargetSide, now);
}

void TRttRelay::TImpl::OnSocket(TPair& pair, int side, std::uint32_t events, TClock::time_point now)
{
    TSide& self = pair.Sides[side];
    if (self.Dead)
        return;
    const bool broken = events & (EPOLLHUP | EPOLLERR);
    if (side == TargetSide && !pair.TargetConnected) {
        int error = 0;
        socklen_t length = sizeof error;
        if (getsockopt(self.Fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
            Kill(pair, side, now);
        else
            pair.TargetConnected = true;
        return;
    }
    if ((events & EPOLLIN) || broken)
        ReadFrom(pair, side, now, broken);
    // The next write finds out whether the side is still there.
    if ((events & EPOLLOUT) || broken)
        self.WriteBlocked = false;
}

void TRttRelay::TImpl::ReadFrom(TPair& pair, int side, TClock::time_point now, bool ignoreLimit)
{
    TSide& self = pair.Sides[side];
    TStream& out = self.Out;
    for (int i = 0; i < ReadsPerEvent && !out.SourceDone && (ignoreLimit || out.Queued < QueueLimit); ++i) {
        const ssize_t n = recv(self.Fd, Buffer.data(), Buffer.size(), 0);
        if (n > 0) {
            TChunk& chunk = out.Chunks.emplace_back();
            chunk.Due = out.LastDue = DueOf(pair, side, now);
            chunk.Bytes.assign(Buffer.data(), Buffer.data() + n);
            out.Queued += static_cast<std::size_t>(n);
        } else if (n == 0) {
            out.SourceDone = true;
            out.End = TEnd::HalfClose;
            out.EndDue = out.LastDue = DueOf(pair, side, now);
        } else if (errno == EINTR)
            continue;
        else if (errno == EAGAIN || errno == EWOULDBLOCK)
            return;
        else
            return Kill(pair, side, now); // a reset: passed on as a close
    }
}

// The side is gone: what it sent still goes on, then the whole connection closes; what was on
// its way to it is dropped.
void TRttRelay::TImpl::Kill(TPair& pair, int side, TClock::time_point now)
{
    TSide& self = pair.Sides[side];
    if (self.Dead)
        return;
    self.Dead = true;
    self.Out.SourceDone = true;
    self.Out.End = TEnd::Close;
    self.Out.EndDue = self.Out.LastDue = DueOf(pair, side, now);
    TSide& other = pair.Sides[1 - side];
    if (other.Dead) {
        pair.Done = true; // nobody is left to tell
        return;
    }
    other.Out.Chunks.clear();
    other.Out.Queued = 0;
    other.Out.SourceDone = true;
    other.Out.End = TEnd::None;
}

void TRttRelay::TImpl::Pump(TPair& pair, TClock::time_point now)
{
    for (int side : {ClientSide, TargetSide}) {
        TStream& stream = pair.Sides[side].Out;
        TSide& to = pair.Sides[1 - side];
        if (to.Dead || to.WriteBlocked || (side == ClientSide && !pair.TargetConnected))
            continue;
        while (!stream.Chunks.empty() && stream.Chunks.front().Due <= now) {
            TChunk& chunk = stream.Chunks.front();
            const ssize_t n = send(to.Fd, chunk.Bytes.data() + chunk.Sent, chunk.Bytes.size() - chunk.Sent,
                                   MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                chunk.Sent += static_cast<std::size_t>(n);
                stream.Queued -= static_cast<std::size_t>(n);
                if (chunk.Sent == chunk.Bytes.size())
                    stream.Chunks.pop_front();
            } else if (n < 0 && errno == EINTR)
                continue;
            else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                to.WriteBlocked = true;
                break;
            } else {
                Kill(pair, 1 - side, now);
                break;
            }
        }
        if (to.Dead || !stream.Chunks.empty() || stream.End == TEnd::None || stream.EndDue > now)
            continue;
        if (stream.End == TEnd::Close) {
            pair.Done = true;
            return;
        }
        shutdown(to.Fd, SHUT_WR);
        stream.HalfClosed = true;
        stream.End = TEnd::None;
    }
}

// Registers for what each side waits on now; a side that waits on nothing is left out, so that
// a hang-up it reports cannot spin the loop.
void TRttRelay::TImpl::Watch(TPair& pair)
{
    for (TSide& self : pair.Sides) {
        const bool target = self.Watch.Side == TargetSide;
        std::uint32_t wanted = 0;
        if (!self.Dead && self.Fd >= 0) {
            if (!self.Out.SourceDone && self.Out.Queued < QueueLimit && (!target || pair.TargetConnected))
                wanted |= EPOLLIN;
            if (self.WriteBlocked || (target && !pair.TargetConnected))
                wanted |= EPOLLOUT;
        }
        if (wanted == self.Events)
            continue;
        epoll_event event{};
        event.events = wanted;
        event.data.ptr = &self.Watch;
        const int operation = wanted == 0 ? EPOLL_CTL_DEL : self.Events == 0 ? EPOLL_CTL_ADD : EPOLL_CTL_MOD;
        epoll_ctl(Epoll, operation, self.Fd, &event);
        self.Events = wanted;
    }
}

void TRttRelay::TImpl::ClosePair(TPair& pair)
{
    for (TSide& side : pair.Sides)
        if (side.Fd >= 0) {
            close(side.Fd); // also leaves the epoll set
            side.Fd = -1;
        }
    {
        std::lock_guard guard(Lock);
        --Open;
    }
    Changed.notify_all();
}

void TRttRelay::TImpl::ArmTimer()
{
    std::optional<TClock::time_point> next;
    for (const TPair& pair : Pairs)
        for (int side : {ClientSide, TargetSide}) {
            const TStream& stream = pair.Sides[side].Out;
            const TSide& to = pair.Sides[1 - side];
            if (to.Dead || to.WriteBlocked || (side == ClientSide && !pair.TargetConnected))
                continue;
            std::optional<TClock::time_point> due;
            if (!stream.Chunks.empty())
                due = stream.Chunks.front().Due;
            else if (stream.End != TEnd::None)
                due = stream.EndDue;
            if (due && (!next || *due < *next))
                next = due;
        }
    itimerspec spec{};
    if (next) {
        // The steady clock is CLOCK_MONOTONIC, the timer's clock; a zero time would disarm it.
        const auto ns = std::max<std::int64_t>(
            1, std::chrono::duration_cast<std::chrono::nanoseconds>(next->time_since_epoch()).count());
        spec.it_value.tv_sec = static_cast<time_t>(ns / 1000000000);
        spec.it_value.tv_nsec = static_cast<long>(ns % 1000000000);
    }
    timerfd_settime(Timer, TFD_TIMER_ABSTIME, &spec, nullptr);
}

TRttRelay::TRttRelay(const std::string& targetHost, int targetPort, std::chrono::milliseconds rtt, int listenPort)
    : FImpl(std::make_unique<TImpl>())
{
    TImpl& impl = *FImpl;
    impl.Rtt = rtt;
    impl.Half = rtt / 2;

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(targetPort);
    if (getaddrinfo(targetHost.c_str(), service.c_str(), &hints, &found) != 0 || !found)
        throw std::runtime_error("cannot resolve the target " + targetHost + ":" + service);
    std::memcpy(&impl.Target, found->ai_addr, found->ai_addrlen);
    impl.TargetLength = found->ai_addrlen;
    freeaddrinfo(found);

    impl.Listen = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (impl.Listen < 0)
        throw SystemError("socket");
    int yes = 1;
    setsockopt(impl.Listen, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(listenPort));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(impl.Listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(impl.Listen, 128) != 0)
        throw SystemError("listen on 127.0.0.1:" + std::to_string(listenPort));
    socklen_t length = sizeof address;
    getsockname(impl.Listen, reinterpret_cast<sockaddr*>(&address), &length);
    impl.Port = ntohs(address.sin_port);

    impl.Epoll = epoll_create1(EPOLL_CLOEXEC);
    impl.Wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    impl.Timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (impl.Epoll < 0 || impl.Wake < 0 || impl.Timer < 0)
        throw SystemError("epoll, eventfd or timerfd");
    for (auto [fd, watch] : {std::pair{impl.Listen, &impl.ListenWatch}, std::pair{impl.Wake, &impl.WakeWatch},
                             std::pair{impl.Timer, &impl.TimerWatch}}) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.ptr = watch;
        if (epoll_ctl(impl.Epoll, EPOLL_CTL_ADD, fd, &event) != 0)
            throw SystemError("epoll_ctl");
    }
    impl.Loop = std::thread([&impl] { impl.Run(); });
}

TRttRelay::~TRttRelay()
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(FImpl->Wake, &one, sizeof one);
    FImpl->Loop.join();
}

int TRttRelay::Port() const
{
    return FImpl->Port;
}

std::size_t TRttRelay::ConnectionsAccepted() const
{
    std::lock_guard guard(FImpl->Lock);
    return FImpl->Accepts.size();
}

std::vector<TClock::time_point> TRttRelay::AcceptTimes() const
{
    std::lock_guard guard(FImpl->Lock);
    return FImpl->Accepts;
}

std::size_t TRttRelay::ConnectionsBetween(TClock::time_point from, TClock::time_point to) const
{
    std::lock_guard guard(FImpl->Lock);
    return static_cast<std::size_t>(std::count_if(FImpl->Accepts.begin(), FImpl->Accepts.end(),
                                                  [&](TClock::time_point t) { return t >= from && t < to; }));
}

std::size_t TRttRelay::OpenConnections() const
{
    std::lock_guard guard(FImpl->Lock);
    return FImpl->Open;
}

bool TRttRelay::WaitForConnections(std::size_t count, TClock::duration limit) const
{
    std::unique_lock guard(FImpl->Lock);
    return FImpl->Changed.wait_for(guard, limit, [&] { return FImpl->Accepts.size() >= count; });
}

bool TRttRelay::WaitUntilAllClosed(TClock::duration limit) const
{
    std::unique_lock guard(FImpl->Lock);
    return FImpl->Changed.wait_for(guard, limit, [&] { return FImpl->Open == 0; });
}

} // namespace rttrelay
