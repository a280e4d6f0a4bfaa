/*
 * Plays the engine's end of the link on a thread of its own, which accepts one connection at a
 * time, sends a challenge and then reads, records and acknowledges frames. Tests steer it through
 * flags and limits that each new connection picks up, and follow it through copies of what it
 * recorded. The thread and the tests share that state under FLock, and FChanged is notified as it
 * changes. The highest handled id outlasts a connection, so messages resent after a cut are
 * recognised. Faults for a connection must be set before it is accepted.
 */
#include "TestEngine.h"

#include "quake/link/BridgePayload.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <random>
#include <stdexcept>
#include <utility>

namespace bridgetest {
namespace {

using namespace tremlark;

// The engine's loop looks at its sockets and its stop flag this often; not a speed check.
constexpr long PollMicroseconds = 20000;

// send may take only part of the bytes, so the rest is offered again until all are gone. False
// means the connection can no longer be used.
bool SendAll(SOCKET socket, const std::string& bytes)
{
    std::size_t at = 0;
    while (at < bytes.size()) {
        const int sent = send(socket, bytes.data() + at, static_cast<int>(bytes.size() - at), 0);
        if (sent <= 0)
            return false;
        at += static_cast<std::size_t>(sent);
    }
    return true;
}

// Whether `socket` has bytes (or its end) within one poll.
bool Readable(SOCKET socket)
{
    // The wait is bounded so that callers get back to their stop flag. Winsock ignores the first
    // argument of select.
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(socket, &readable);
    timeval wait{0, PollMicroseconds};
    return select(0, &readable, nullptr, nullptr, &wait) == 1;
}

std::string FreshNonce()
{
    std::random_device random;
    std::string nonce(bridge_link::NonceSize, '\0');
    for (char& c : nonce)
        c = static_cast<char>(random() & 0xFF);
    return nonce;
}

} // namespace

// Port 0 lets the system pick a free port, which getsockname then reads back. The thread starts
// last because Run uses the listener as soon as it begins.
TTestEngine::TTestEngine(std::string key) : FKey(std::move(key))
{
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
        throw std::runtime_error("no Winsock");
    const SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    int length = sizeof address;
    if (listener == INVALID_SOCKET || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 4) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("the test engine cannot listen: error " + std::to_string(WSAGetLastError()));
    FListener = listener;
    FPort = ntohs(address.sin_port);
    FThread = std::thread([this] { Run(); });
}

// The thread notices the flag at its next poll. It has to be joined before the listener is closed,
// since it may still be waiting on that socket.
TTestEngine::~TTestEngine()
{
    FStopping = true;
    FThread.join();
    closesocket(static_cast<SOCKET>(FListener));
    WSACleanup();
}

void TTestEngine::HoldChallenge(bool hold)
{
    {
        // The inner block releases the lock before the notification, so the woken thread can take
        // it at once.
        const std::lock_guard<std::mutex> guard(FLock);
        FHold = hold;
    }
    FChanged.notify_all();
}

void TTestEngine::CutNextConnection(std::size_t acked, std::size_t cutAfter)
{
    const std::lock_guard<std::mutex> guard(FLock);
    FAckedLimit = acked;
    FCutAfter = cutAfter;
}

void TTestEngine::ForgeNextAck()
{
    const std::lock_guard<std::mutex> guard(FLock);
    FForgeAck = true;
}

// Serve runs on this same thread, so a second client waits in the listen queue until the first
// connection has ended.
void TTestEngine::Run()
{
    const auto listener = static_cast<SOCKET>(FListener);
    while (!FStopping) {
        if (!Readable(listener))
            continue;
        const SOCKET client = accept(listener, nullptr, nullptr);
        if (client == INVALID_SOCKET)
            continue;
        Serve(client);
        closesocket(client);
    }
}

// Handles one connection to its end. Every return leaves the closing of the socket to Run.
void TTestEngine::Serve(std::uintptr_t handle)
{
    const auto client = static_cast<SOCKET>(handle);
    std::size_t ackedLimit = 0;
    std::size_t cutAfter = 0;
    bool forgeAck = false;
    {
        const std::lock_guard<std::mutex> guard(FLock);
        ++FConnections;
        // Swapping takes the setting and resets it in one step, so a cut or a forged
        // acknowledgement hits this connection alone. FAckedLimit may stay as it is, because it is
        // ignored while cutAfter is 0.
        std::swap(cutAfter, FCutAfter);
        std::swap(forgeAck, FForgeAck);
        ackedLimit = FAckedLimit;
    }
    FChanged.notify_all();
    const int connection = Connections();

    {
        std::unique_lock<std::mutex> guard(FLock);
        // The wait has a time limit because the destructor sets FStopping without notifying.
        while (FHold && !FStopping)
            FChanged.wait_for(guard, std::chrono::microseconds(PollMicroseconds));
        if (FStopping)
            return;
    }
    const std::string nonce = FreshNonce();
    // The challenge itself goes out under the zero nonce, as the other side cannot know the fresh
    // one yet. From then on both directions use the fresh nonce, so SetNonce must come after this
    // frame is written.
    TBridgeFrameWriter writer(FKey, bridge_link::FromEngine, bridge_link::ZeroNonce);
    if (!SendAll(client, writer.Write(TBridgeFrameType::Challenge, 0, nonce)))
        return;
    writer.SetNonce(nonce);
    TBridgeFrameReader reader(FKey, bridge_link::FromBridge, nonce);

    std::size_t frames = 0;
    while (!FStopping) {
        if (!Readable(client))
            continue;
        char buffer[65536];
        const int got = recv(client, buffer, sizeof buffer, 0);
        if (got <= 0)
            return;
        {
            const std::lock_guard<std::mutex> guard(FLock);
            FBytes += static_cast<std::size_t>(got);
        }
        // A received chunk may hold part of a frame or several, so the reader collects the bytes
        // and is asked for frames until it needs more.
        reader.Feed(std::string_view(buffer, static_cast<std::size_t>(got)));
        for (TBridgeReadResult result = reader.Next(); !result.NeedsMore(); result = reader.Next()) {
            // The first failed check ends the connection without an acknowledgement, and the frame
            // reaches neither list.
            if (result.Error != TBridgeFrameError::None) {
                {
                    const std::lock_guard<std::mutex> guard(FLock);
                    FRefusals.push_back(BridgeFrameErrorText(result.Error));
                }
                FChanged.notify_all();
                return;
            }
            ++frames;
            std::uint64_t highest = 0;
            {
                const std::lock_guard<std::mutex> guard(FLock);
                FReceived.push_back({*result.Frame, connection});
                // With 5 as the highest id, a resent 4 or 5 is recorded as received but not
                // handled a second time.
                if (result.Frame->MessageId > FHighest) {
                    FHighest = result.Frame->MessageId;
                    FHandled.push_back(*result.Frame);
                }
                highest = FHighest;
            }
            FChanged.notify_all();
            // With acked 1 and cutAfter 3, frame 1 is acknowledged, frame 2 is recorded in silence
            // and frame 3 is recorded before the close. The sender is left with two handled
            // messages it has no answer for.
            if (cutAfter > 0 && frames > ackedLimit) {
                if (frames >= cutAfter)
                    return;
                continue;
            }
            // The acknowledgement carries the highest id handled so far, not that of this frame,
            // so a resent 4 after 5 is answered with 5.
            std::string ack = writer.Write(TBridgeFrameType::Ack, 0, EncodeAckPayload(highest));
            // exchange clears the flag as it is read, so one acknowledgement is damaged. Flipping
            // one bit of the last byte keeps the length right.
            if (std::exchange(forgeAck, false))
                ack.back() = static_cast<char>(ack.back() ^ 0x01);
            if (!SendAll(client, ack))
                return;
        }
    }
}

// Returns a copy made under the lock, so a test can go through it while the thread keeps adding
// frames.
std::vector<TTestEngine::TReceived> TTestEngine::Received() const
{
    const std::lock_guard<std::mutex> guard(FLock);
    return FReceived;
}

std::vector<TBridgeFrame> TTestEngine::Handled() const
{
    const std::lock_guard<std::mutex> guard(FLock);
    return FHandled;
}

int TTestEngine::Connections() const
{
    const std::lock_guard<std::mutex> guard(FLock);
    return FConnections;
}

std::size_t TTestEngine::BytesReceived() const
{
    const std::lock_guard<std::mutex> guard(FLock);
    return FBytes;
}

std::vector<std::string> TTestEngine::Refusals() const
{
    const std::lock_guard<std::mutex> guard(FLock);
    return FRefusals;
}

// The condition is called without FLock held, because it will usually call the accessors above,
// which take that lock themselves, and std::mutex cannot be locked twice by one thread.
bool TTestEngine::WaitUntil(const std::function<bool()>& reached) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!reached()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // Woken by each change; the limit only covers a change between the check and the wait.
        std::unique_lock<std::mutex> guard(FLock);
        FChanged.wait_for(guard, std::chrono::milliseconds(20));
    }
    return true;
}

} // namespace bridgetest
