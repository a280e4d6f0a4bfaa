// The relay over real loopback sockets: bytes whole and in order, never sooner than the delay,
// ends and resets passed on, every connection counted and closed.
#include "RttRelay.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace {

using rttrelay::TClock;
using namespace std::chrono_literals;

// The full round trip the relay is told to imitate. One crossing must take at least half of it, 40
// ms, and the lower time bounds in the tests are built from that.
constexpr auto Rtt = 80ms;
constexpr auto Limit = 5s; // for any one wait

// Sole owner of a descriptor, closed on destruction unless it is -1, which stands for no socket.
// Moving hands the number over and leaves -1 behind, so it is closed once; a copy would close it
// twice.
class TSocket
{
public:
    explicit TSocket(int fd = -1) : FFd(fd) {}
    ~TSocket()
    {
        if (FFd >= 0)
            close(FFd);
    }
    TSocket(TSocket&& other) noexcept : FFd(other.FFd) { other.FFd = -1; }
    TSocket(const TSocket&) = delete;
    TSocket& operator=(const TSocket&) = delete;
    int Fd() const { return FFd; }
    // Closes with a reset instead of an orderly end.
    void Abort()
    {
        // Linger on with a zero timeout makes close drop the connection with an RST rather than
        // the usual FIN.
        const linger abort{1, 0};
        setsockopt(FFd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        close(FFd);
        // Without this the destructor would close the same number again, by then perhaps another
        // socket's.
        FFd = -1;
    }

private:
    int FFd;
};

sockaddr_in Loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// The stand-in for the service: a listening socket on a free loopback port.
class TTarget
{
public:
    TTarget() : FListen(socket(AF_INET, SOCK_STREAM, 0))
    {
        // Port 0 lets the kernel pick a free port; getsockname then overwrites the address with
        // the one it picked, which is where FPort comes from.
        sockaddr_in address = Loopback(0);
        socklen_t length = sizeof address;
        if (bind(FListen.Fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(FListen.Fd(), 8) != 0 ||
            getsockname(FListen.Fd(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
            ADD_FAILURE() << "cannot listen: " << std::strerror(errno);
        FPort = ntohs(address.sin_port);
    }
    int Port() const { return FPort; }

    // Waits at most Limit, so a relay that does not connect fails the test instead of hanging it.
    // On timeout the result holds -1.
    TSocket Accept()
    {
        pollfd waiting{FListen.Fd(), POLLIN, 0};
        if (poll(&waiting, 1, static_cast<int>(std::chrono::milliseconds(Limit).count())) != 1)
            return TSocket();
        return TSocket(accept(FListen.Fd(), nullptr, nullptr));
    }

private:
    TSocket FListen;
    int FPort = 0;
};

TSocket Connect(int port)
{
    TSocket fd(socket(AF_INET, SOCK_STREAM, 0));
    const sockaddr_in address = Loopback(port);
    if (connect(fd.Fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        ADD_FAILURE() << "cannot connect: " << std::strerror(errno);
    return fd;
}

// send may take just part of the bytes, so it is repeated from where it stopped. MSG_NOSIGNAL
// turns a closed peer into an error return; otherwise SIGPIPE would end the test program. A failed
// ASSERT leaves this function but not its caller.
void SendAll(const TSocket& fd, const std::string& bytes)
{
    for (std::size_t sent = 0; sent < bytes.size();) {
        const ssize_t n = send(fd.Fd(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        ASSERT_GT(n, 0) << std::strerror(errno);
        sent += static_cast<std::size_t>(n);
    }
}

// Up to `count` bytes, fewer when the stream ends or the limit passes; `first` gets the moment
// the first of them came.
std::string Receive(const TSocket& fd, std::size_t count, TClock::time_point* first = nullptr)
{
    std::string bytes;
    const auto deadline = TClock::now() + Limit;
    char buffer[65536];
    while (bytes.size() < count && TClock::now() < deadline) {
        pollfd waiting{fd.Fd(), POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now());
        // The cast cuts off the fraction, so one is added: with 0.4 ms left poll waits 1 ms rather
        // than spinning with 0.
        if (poll(&waiting, 1, static_cast<int>(left.count()) + 1) != 1)
            continue;
        const ssize_t n = recv(fd.Fd(), buffer, std::min(sizeof buffer, count - bytes.size()), 0);
        if (n <= 0)
            break;
        if (bytes.empty() && first)
            *first = TClock::now();
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

// True when the stream's next event is its end (not a reset, not more bytes); `at` gets its moment.
bool EndsCleanly(const TSocket& fd, TClock::time_point* at = nullptr)
{
    pollfd waiting{fd.Fd(), POLLIN, 0};
    if (poll(&waiting, 1, static_cast<int>(std::chrono::milliseconds(Limit).count())) != 1)
        return false;
    // Taken as soon as poll wakes, before recv tells what the event was, so it is set even when a
    // reset or more bytes make the result false.
    if (at)
        *at = TClock::now();
    char byte = 0;
    return recv(fd.Fd(), &byte, 1, 0) == 0;
}

// Repeatable bytes that change at each step: index 0 gives 0, 1 gives 7919 >> 5 = 247, 2 gives
// 494, kept as its low byte 238. A lost or shifted byte makes the comparison fail.
std::string Pattern(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7919) >> 5);
    return bytes;
}

TEST(RttRelayTest, DelaysBytesAndEndsEachWayAndKeepsThemWhole)
{
    TTarget target;
    rttrelay::TRttRelay relay("127.0.0.1", target.Port(), Rtt);
    const std::string upload = Pattern(8 << 20);
    const auto connecting = TClock::now();
    const TSocket client = Connect(relay.Port());
    SendAll(client, "hello");
    const TSocket server = target.Accept();
    ASSERT_GE(server.Fd(), 0);

    // The first bytes wait for the handshake's round trip, then half a round trip more.
    TClock::time_point first;
    EXPECT_EQ(Receive(server, 5, &first), "hello");
    EXPECT_GE(first - connecting, Rtt * 3 / 2);

    const auto uploaded = TClock::now();
    // Sending needs its own thread: 8 MiB can outgrow the socket buffers, and send would then
    // block with nobody reading.
    std::thread sender([&] { SendAll(client, upload); });
    EXPECT_EQ(Receive(server, upload.size(), &first), upload);
    sender.join();
    EXPECT_GE(first - uploaded, Rtt / 2);

    const auto answered = TClock::now();
    SendAll(server, "pong");
    EXPECT_EQ(Receive(client, 4, &first), "pong");
    EXPECT_GE(first - answered, Rtt / 2);

    // A half-close goes on after the delay; the other way stays open until it closes too.
    const auto halfClosed = TClock::now();
    shutdown(client.Fd(), SHUT_WR);
    TClock::time_point ended;
    EXPECT_TRUE(EndsCleanly(server, &ended));
    EXPECT_GE(ended - halfClosed, Rtt / 2);
    SendAll(server, "bye");
    shutdown(server.Fd(), SHUT_WR);
    EXPECT_EQ(Receive(client, 3), "bye");
    EXPECT_TRUE(EndsCleanly(client));

    EXPECT_TRUE(relay.WaitUntilAllClosed(Limit));
    EXPECT_EQ(relay.ConnectionsAccepted(), 1u);
    ASSERT_EQ(relay.AcceptTimes().size(), 1u);
    // The two ranges share the accept time as a boundary: as an end it is left out, as a start it
    // is counted, so adjoining ranges count a connection once.
    EXPECT_EQ(relay.ConnectionsBetween(connecting - Limit, relay.AcceptTimes()[0]), 0u);
    EXPECT_EQ(relay.ConnectionsBetween(relay.AcceptTimes()[0], TClock::now()), 1u);
}

TEST(RttRelayTest, ResetReachesTheOtherSideAsAClose)
{
    TTarget target;
    rttrelay::TRttRelay relay("127.0.0.1", target.Port(), Rtt);
    TSocket client = Connect(relay.Port());
    const TSocket server = target.Accept();
    ASSERT_GE(server.Fd(), 0);
    SendAll(client, "last words");
    // The bytes are read before the abort, since a reset may discard data still on its way.
    EXPECT_EQ(Receive(server, 10), "last words");
    const auto reset = TClock::now();
    client.Abort();
    TClock::time_point ended;
    EXPECT_TRUE(EndsCleanly(server, &ended));
    EXPECT_GE(ended - reset, Rtt / 2);
    EXPECT_TRUE(relay.WaitUntilAllClosed(Limit));
}

TEST(RttRelayTest, StoppingClosesEveryConnection)
{
    TTarget target;
    auto relay = std::make_unique<rttrelay::TRttRelay>("127.0.0.1", target.Port(), Rtt);
    const TSocket first = Connect(relay->Port());
    const TSocket second = Connect(relay->Port());
    const TSocket server = target.Accept();
    // The target accepts just one connection, so the relay's own count is what shows that both are
    // in its hands before it is destroyed.
    ASSERT_TRUE(relay->WaitForConnections(2, Limit));
    EXPECT_EQ(relay->ConnectionsAccepted(), 2u);
    relay.reset();
    char byte = 0;
    for (const TSocket* fd : {&first, &second, &server}) {
        pollfd waiting{fd->Fd(), POLLIN, 0};
        ASSERT_EQ(poll(&waiting, 1, static_cast<int>(std::chrono::milliseconds(Limit).count())), 1);
        // Either an end (0) or a reset (-1) will do here; a byte would fail. The poll before it
        // keeps recv from blocking if a connection was left open.
        EXPECT_LE(recv(fd->Fd(), &byte, 1, 0), 0);
    }
}

} // namespace
