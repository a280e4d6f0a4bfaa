#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace rttrelay {

using TClock = std::chrono::steady_clock;

// A TCP relay on 127.0.0.1 that makes loopback look like a distant service: every byte, end of
// stream and close takes RTT/2 each way, order kept, and a new connection's first client bytes
// wait one more RTT, as the handshake would hold them. Reading is never slowed, so throughput is
// that of loopback. One thread serves every connection.
class TRttRelay
{
public:
    // Listens on 127.0.0.1:listenPort (0: a free port) and opens one connection to targetHost:
    // targetPort per accepted connection. Throws std::runtime_error when it cannot listen.
    TRttRelay(const std::string& targetHost, int targetPort, std::chrono::milliseconds rtt, int listenPort = 0);
    ~TRttRelay(); // closes every connection
    TRttRelay(const TRttRelay&) = delete;
    TRttRelay& operator=(const TRttRelay&) = delete;

    int Port() const;

    // Connections accepted so far, and when each was accepted, oldest first.
    std::size_t ConnectionsAccepted() const;
    std::vector<TClock::time_point> AcceptTimes() const;
    // Connections accepted at or after `from` and before `to`.
    std::size_t ConnectionsBetween(TClock::time_point from, TClock::time_point to) const;

    // Connections whose two sockets are still open.
    std::size_t OpenConnections() const;

    // True once `count` connections have been accepted; false when the limit passed first.
    bool WaitForConnections(std::size_t count, TClock::duration limit) const;
    // True once every connection accepted so far has been closed on both sides.
    bool WaitUntilAllClosed(TClock::duration limit) const;

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};

} // namespace rttrelay
