#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace wrenpost {

// Connections kept open between exchanges, so that a request to a host spoken to before costs no
// new TCP and TLS handshake: a few hundred milliseconds when the service is far away. The pool
// keeps idle curl handles, each with the connections it made, and lends each to one exchange at a
// time (libcurl does not support one connection cache shared by concurrent threads); DNS answers
// and TLS sessions are shared by all of them. Safe to use from any thread.
class TConnectionPool
{
public:
    TConnectionPool();
    ~TConnectionPool();
    TConnectionPool(const TConnectionPool&) = delete;
    TConnectionPool& operator=(const TConnectionPool&) = delete;

    // What a keeper of warm connections needs to know of one host.
    struct TOriginState
    {
        int Busy = 0;                 // handles lent to exchanges with it
        std::vector<int> IdleSockets; // connections of idle handles that the last exchange left open
        std::chrono::steady_clock::time_point LastActivity{}; // end of the last exchange with it
        std::uint64_t Lends = 0; // handles lent for it so far: a change means its sockets were in use
    };
    // url: any address on the host ("https://host[:port]/..."), with the authorities it is trusted by.
    TOriginState State(const std::string& url, const std::string& extraCaFile) const;

    // Called when a handle is lent to an exchange and when it is given back, on that exchange's
    // thread; empty: none.
    void SetReturnNotice(std::function<void()> notice);

    struct TImpl;
    TImpl& Impl() { return *FImpl; }

private:
    std::unique_ptr<TImpl> FImpl;
};

} // namespace wrenpost
