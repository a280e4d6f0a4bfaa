/*
 * Keeps a connection to the engine on a thread of its own and sends it the queue's messages until
 * the bridge ends. Run loops over Connect, which tries the host's addresses and hands the first
 * open socket to Session; the outcome that comes back decides the pause before the next try.
 * Session waits for the engine's challenge, then writes frames and reads acknowledgements. The
 * waits for the connect, for the session's events and between tries also watch the Stop event,
 * which lets the destructor join the thread soon. Other threads reach this one through the queue
 * and the two events.
 */
#include "EngineLink.h"

#include "ReconnectPause.h"
#include "SystemText.h"
#include "quake/link/BridgePayload.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <mstcpip.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <optional>
#include <stdexcept>
#include <thread>

namespace seismoorbridge {
namespace {

using namespace tremlark;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

const std::string Place = "SeismoorBridge.EngineLink";
constexpr DWORD ConnectTimeoutMs = 10000;
constexpr DWORD ChallengeTimeoutMs = 10000;
// Frames are made ready this far ahead of what the socket has taken.
constexpr std::size_t SendAhead = 1024 * 1024;
// A link that stayed up this long counts as one that worked, even without an acknowledgement.
constexpr auto SteadyLink = std::chrono::seconds(10);

// Closes the socket when its scope ends, so a `continue` to the next address or an early return in
// Connect leaves no handle open.
struct TSocket
{
    SOCKET Handle = INVALID_SOCKET;
    ~TSocket()
    {
        if (Handle != INVALID_SOCKET)
            closesocket(Handle);
    }
};

// The constructor throws when no event can be made, so the destructor has a real handle to close.
// Copying is deleted because two owners would close the same handle twice.
struct TEvent
{
    HANDLE Handle = nullptr;
    explicit TEvent(bool manualReset) : Handle(CreateEventW(nullptr, manualReset, FALSE, nullptr))
    {
        if (!Handle)
            throw std::runtime_error("cannot make an event: " + SystemText(GetLastError()));
    }
    ~TEvent() { CloseHandle(Handle); }
    TEvent(const TEvent&) = delete;
    TEvent& operator=(const TEvent&) = delete;
};

struct TAddresses
{
    addrinfo* List = nullptr;
    ~TAddresses()
    {
        if (List)
            freeaddrinfo(List);
    }
};

// How one connection ended.
enum class TEnd
{
    Stopped, // the bridge is ending
    Dropped, // the link worked, then dropped: connect again at once
    Failed,  // no link, a refused challenge, or one that never carried anything
};

// Run reads Error for a Failed end alone; a Dropped one is logged as info in either case. Reason
// stays empty for Stopped, which Run does not log.
struct TOutcome
{
    TEnd End;
    std::string Reason;
    bool Error = true; // an error line rather than an info line
};

std::string Seconds(milliseconds pause)
{
    return std::to_string(pause.count() / 1000) + " s";
}

} // namespace

struct TEngineLink::TImpl
{
    TEngineAddress Engine;
    std::string Key;
    TForwardQueue& Queue;
    TBridgeLog& Log;
    std::function<void(const TListMark&)> OnListTaken;
    // Manual reset: once set it stays set, so whichever wait the thread reaches next sees it.
    TEvent Stop{true};
    // Auto-reset: several pushes before the thread wakes may count as one, which is enough, since
    // Session then takes messages from the queue until none is left or its buffer is full.
    TEvent Pushed{false};
    std::thread Thread;
    bool WinsockStarted = false;

    TImpl(TEngineAddress engine, std::string key, TForwardQueue& queue, TBridgeLog& log,
          std::function<void(const TListMark&)> onListTaken)
        : Engine(std::move(engine)), Key(std::move(key)), Queue(queue), Log(log), OnListTaken(std::move(onListTaken))
    {}

    void Run() noexcept;
    TOutcome Connect();
    TOutcome Session(SOCKET socket, HANDLE network);
    void ReportDropped();
};

// Called when a link comes up, so the loss is logged next to the connection that follows it.
// Nothing is logged when no message was dropped.
void TEngineLink::TImpl::ReportDropped()
{
    const TDropped dropped = Queue.TakeDropped();
    if (dropped.Messages > 0)
        Log.Error(Place, "dropped the " + std::to_string(dropped.Messages) + " oldest messages (" +
                             std::to_string(dropped.Pictures) +
                             " of them pictures) while the engine did not take them: the bridge keeps at most " +
                             std::to_string(TForwardQueue::MaxMessages) + " messages and " +
                             std::to_string(TForwardQueue::MaxPictureBytes / (1024 * 1024)) + " MiB of pictures");
}

// The link thread's body. A std::exception from an attempt is treated as a failed connection, so a
// passing error does not end the thread.
void TEngineLink::TImpl::Run() noexcept
{
    TReconnectPause pause;
    milliseconds wait(0);
    for (;;) {
        try {
            // The pause is a wait on Stop and not a sleep, so ending the bridge does not have to
            // sit it out. The first wait is 0 and just looks at the event.
            if (WaitForSingleObject(Stop.Handle, static_cast<DWORD>(wait.count())) == WAIT_OBJECT_0)
                return;
            const TOutcome outcome = Connect();
            if (outcome.End == TEnd::Stopped)
                return;
            if (outcome.End == TEnd::Dropped) {
                wait = pause.AfterDrop();
                Log.Info(Place, outcome.Reason + "; connecting again");
            } else {
                wait = pause.AfterFailure();
                const std::string line = outcome.Reason + "; trying again in " + Seconds(wait);
                outcome.Error ? Log.Error(Place, line) : Log.Info(Place, line);
            }
        } catch (const std::exception& e) {
            wait = pause.AfterFailure();
            Log.Error(Place, std::string(e.what()) + "; trying again in " + Seconds(wait));
        }
    }
}

// Tries the addresses in the order getaddrinfo gives them. A failed one leaves its reason and the
// next is tried, so the outcome names the last failure. Once an address connects, Session's result
// is final and the remaining addresses are left until the next attempt.
TOutcome TEngineLink::TImpl::Connect()
{
    const std::string where = Engine.Text();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    TAddresses addresses;
    const int found = getaddrinfo(Engine.Host.c_str(), std::to_string(Engine.Port).c_str(), &hints, &addresses.List);
    if (found != 0)
        return {TEnd::Failed, "cannot find the engine's host " + Engine.Host + ": " + SystemText(found)};

    std::string reason = "the engine at " + where + " has no address";
    for (const addrinfo* address = addresses.List; address; address = address->ai_next) {
        TSocket socket;
        socket.Handle = ::socket(address->ai_family, address->ai_socktype, address->ai_protocol);
        if (socket.Handle == INVALID_SOCKET) {
            reason = "cannot make a socket: " + SystemText(WSAGetLastError());
            continue;
        }
        TEvent network(false);
        // From here on the socket does not block: every wait below also hears the stop.
        if (WSAEventSelect(socket.Handle, network.Handle, FD_CONNECT | FD_READ | FD_WRITE | FD_CLOSE) != 0)
            return {TEnd::Failed, "cannot watch the socket: " + SystemText(WSAGetLastError())};
        // On a non-blocking socket WSAEWOULDBLOCK is the normal answer: the connect goes on, and
        // its result arrives as FD_CONNECT on the network event.
        if (connect(socket.Handle, address->ai_addr, static_cast<int>(address->ai_addrlen)) != 0 &&
            WSAGetLastError() != WSAEWOULDBLOCK) {
            reason = "cannot connect to the engine at " + where + ": " + SystemText(WSAGetLastError());
            continue;
        }
        const HANDLE handles[] = {Stop.Handle, network.Handle};
        // When both events are set the lower index is reported, so a stop wins over a finished
        // connect.
        const DWORD woke = WaitForMultipleObjects(2, handles, FALSE, ConnectTimeoutMs);
        if (woke == WAIT_OBJECT_0)
            return {TEnd::Stopped, {}};
        if (woke != WAIT_OBJECT_0 + 1) {
            reason =
                "the engine at " + where + " did not answer within " + std::to_string(ConnectTimeoutMs / 1000) + " s";
            continue;
        }
        WSANETWORKEVENTS events{};
        if (WSAEnumNetworkEvents(socket.Handle, network.Handle, &events) != 0)
            return {TEnd::Failed, "cannot read the socket's events: " + SystemText(WSAGetLastError())};
        if (!(events.lNetworkEvents & FD_CONNECT) || events.iErrorCode[FD_CONNECT_BIT] != 0) {
            reason = "cannot connect to the engine at " + where + ": " + SystemText(events.iErrorCode[FD_CONNECT_BIT]);
            continue;
        }
        // Each frame goes out as soon as it is written; an engine whose machine went away is
        // noticed within a minute of silence, not after the system's two hours.
        const BOOL on = TRUE;
        setsockopt(socket.Handle, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
        tcp_keepalive probes{1, 30000, 10000};
        DWORD returned = 0;
        WSAIoctl(socket.Handle, SIO_KEEPALIVE_VALS, &probes, sizeof probes, nullptr, 0, &returned, nullptr, nullptr);
        // The events taken with the connect's may hold the challenge's arrival: the session
        // reads once before it waits for more.
        SetEvent(network.Handle);
        return Session(socket.Handle, network.Handle);
    }
    return {TEnd::Failed, reason};
}

// Serves one connected socket: send what is ready, wait, read, handle the frames, and start again.
// The state is local, so a new connection begins with sentUpTo at 0, and messages that were sent
// but are still in the queue go out again. Until the challenge has been accepted nothing is sent.
TOutcome TEngineLink::TImpl::Session(SOCKET socket, HANDLE network)
{
    const std::string where = Engine.Text();
    // The challenge is itself a tagged frame and is read under the zero nonce. Reader and writer
    // change to the engine's nonce as soon as it arrives, before the writer has written anything.
    TBridgeFrameReader reader(Key, bridge_link::FromEngine, bridge_link::ZeroNonce);
    TBridgeFrameWriter writer(Key, bridge_link::FromBridge, bridge_link::ZeroNonce);
    const auto connectedAt = steady_clock::now();
    // A fixed point in time, so an engine that sends a few bytes now and then cannot push the
    // limit back.
    const auto challengeBy = connectedAt + milliseconds(ChallengeTimeoutMs);
    bool up = false;
    bool acknowledged = false;
    std::uint64_t sentUpTo = 0;
    std::string out;
    std::size_t outAt = 0;
    const auto ended = [&](std::string reason) -> TOutcome {
        // A link that came up but dropped after 3 s without an acknowledgement counts as Failed;
        // after 12 s, or with one acknowledgement, it counts as Dropped. This keeps an engine that
        // accepts and closes at once from being treated as a working link.
        const bool worked = up && (acknowledged || steady_clock::now() - connectedAt >= SteadyLink);
        return {worked ? TEnd::Dropped : TEnd::Failed, std::move(reason)};
    };

    const HANDLE handles[] = {Stop.Handle, Pushed.Handle, network};
    for (;;) {
        if (up) {
            if (outAt == out.size()) {
                out.clear();
                outAt = 0;
            }
            // Fills up to 1 MiB of unsent bytes; the last frame may go past that. The shared
            // pointer keeps the message alive here even if the queue lets go of it meanwhile.
            while (out.size() - outAt < SendAhead) {
                const std::shared_ptr<const TForwardMessage> message = Queue.NextAfter(sentUpTo);
                if (!message)
                    break;
                out += writer.Write(message->Type, message->Id, message->Payload);
                // Counts what was put in the buffer, not what was sent. The buffer keeps the
                // unsent bytes, so asking for the same message again would send it twice.
                sentUpTo = message->Id;
            }
            while (outAt < out.size()) {
                // send takes its length as an int and may accept just a part; outAt remembers
                // where to go on.
                const int chunk = static_cast<int>(std::min<std::size_t>(out.size() - outAt, INT_MAX));
                const int sent = send(socket, out.data() + outAt, chunk, 0);
                if (sent == SOCKET_ERROR) {
                    if (WSAGetLastError() == WSAEWOULDBLOCK)
                        break; // the write event says when there is room again
                    return ended("the link to the engine at " + where + " failed: " + SystemText(WSAGetLastError()));
                }
                outAt += static_cast<std::size_t>(sent);
            }
        }

        DWORD timeout = INFINITE;
        if (!up) {
            const auto left = std::chrono::duration_cast<milliseconds>(challengeBy - steady_clock::now());
            // 4 s after connecting this gives about 6000 ms. Past the deadline it is held at 0,
            // because a negative value cast to DWORD would become a very long wait.
            timeout = static_cast<DWORD>(std::max<milliseconds::rep>(0, left.count()));
        }
        const DWORD woke = WaitForMultipleObjects(3, handles, FALSE, timeout);
        if (woke == WAIT_OBJECT_0)
            return {TEnd::Stopped, {}};
        if (woke == WAIT_TIMEOUT)
            return {TEnd::Failed, "the engine at " + where + " sent no challenge within " +
                                      std::to_string(ChallengeTimeoutMs / 1000) + " s"};
        // A push that comes before the challenge also ends here: the top of the loop skips
        // sending, and the message stays in the queue until the link is up.
        if (woke != WAIT_OBJECT_0 + 2)
            continue; // a push: the loop's top sends it

        WSANETWORKEVENTS events{};
        // This also resets the network event. Just FD_CLOSE is looked at, because the loop below
        // reads in any case and the top of the outer loop tries to send again, whichever event
        // woke it.
        if (WSAEnumNetworkEvents(socket, network, &events) != 0)
            return ended("cannot read the socket's events: " + SystemText(WSAGetLastError()));
        bool closed = (events.lNetworkEvents & FD_CLOSE) != 0;
        std::string closeReason = "the engine at " + where + " closed the link";
        // Read until the socket is empty, also after a close: what the engine said last counts.
        for (;;) {
            char buffer[16384];
            const int got = recv(socket, buffer, sizeof buffer, 0);
            if (got > 0) {
                reader.Feed(std::string_view(buffer, static_cast<std::size_t>(got)));
                continue;
            }
            if (got == 0) {
                closed = true;
            } else if (WSAGetLastError() != WSAEWOULDBLOCK) {
                closed = true;
                closeReason = "the link to the engine at " + where + " failed: " + SystemText(WSAGetLastError());
            }
            break;
        }

        // One read may hold several frames or a part of one; a part stays in the reader until more
        // bytes come. This runs before closed is acted on, so acknowledgements sent just before a
        // close still count.
        for (TBridgeReadResult result = reader.Next(); !result.NeedsMore(); result = reader.Next()) {
            if (result.Error != TBridgeFrameError::None) {
                // A bad tag on the very first frame points to two different keys, so it gets its
                // own message. Later frame errors go through ended, which weighs whether the link
                // had worked.
                if (!up && result.Error == TBridgeFrameError::BadTag)
                    return {TEnd::Failed,
                            "the engine does not know the key: its challenge from " + where + " has a bad tag"};
                return ended(std::string("refused a frame from the engine at ") + where + ": " +
                             BridgeFrameErrorText(result.Error));
            }
            const TBridgeFrame& frame = *result.Frame;
            if (!up) {
                const std::optional<std::string> nonce =
                    frame.Type == TBridgeFrameType::Challenge ? DecodeChallengePayload(frame.Payload) : std::nullopt;
                if (!nonce)
                    return {TEnd::Failed, "the engine at " + where + " began with another frame than a challenge"};
                // Both directions change together, and before up is set, because up is what lets
                // the top of the loop write frames.
                reader.SetNonce(*nonce);
                writer.SetNonce(*nonce);
                up = true;
                Log.Info(Place, "connected to the engine at " + where + "; " + std::to_string(Queue.Size()) +
                                    " messages to send");
                ReportDropped();
                continue;
            }
            const std::optional<std::uint64_t> handled =
                frame.Type == TBridgeFrameType::Ack ? DecodeAckPayload(frame.Payload) : std::nullopt;
            // After the challenge an acknowledgement is the one frame type accepted. Another type,
            // or an acknowledgement whose payload does not decode, ends the connection.
            if (!handled)
                return ended("the engine at " + where + " sent a frame the bridge does not take (type " +
                             std::to_string(static_cast<int>(frame.Type)) + ")");
            // The callback runs on this thread, so sending and reading pause until it returns.
            if (const std::optional<TListMark> taken = Queue.Acknowledged(*handled); taken && OnListTaken)
                OnListTaken(*taken);
            acknowledged = true;
        }
        if (closed)
            return ended(closeReason);
    }
}

TEngineLink::TEngineLink(TEngineAddress engine, std::string key, TForwardQueue& queue, TBridgeLog& log,
                         std::function<void(const TListMark&)> onListTaken)
    : FImpl(std::make_unique<TImpl>(std::move(engine), std::move(key), queue, log, std::move(onListTaken)))
{
    // Winsock is started before the thread that uses it. If that fails, the throw comes while
    // neither the queue's callback nor the thread exists, which matters because the destructor
    // does not run for a half-built object.
    WSADATA data;
    const int started = WSAStartup(MAKEWORD(2, 2), &data);
    if (started != 0)
        throw std::runtime_error("cannot start Winsock: " + SystemText(static_cast<unsigned long>(started)));
    FImpl->WinsockStarted = true;
    TImpl* impl = FImpl.get();
    // The callback holds a plain pointer to FImpl, which is why the destructor takes it out of the
    // queue.
    queue.SetOnPush([impl] { SetEvent(impl->Pushed.Handle); });
    FImpl->Thread = std::thread([impl] { impl->Run(); });
}

TEngineLink::~TEngineLink()
{
    // The order matters: the callback goes first, because it sets an event FImpl owns. Then Stop
    // wakes the thread, and the join makes sure its sockets are closed before WSACleanup and
    // before the queue and log references can go stale.
    FImpl->Queue.SetOnPush(nullptr);
    SetEvent(FImpl->Stop.Handle);
    if (FImpl->Thread.joinable())
        FImpl->Thread.join();
    if (FImpl->WinsockStarted)
        WSACleanup();
}

} // namespace seismoorbridge
