#pragma once

#include "wrenhttp/ConnectionPool.h"
#include "wrenhttp/KeepWarm.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace wrenpost {

// One host a keeper holds a connection open to, and the address its keep-warm requests ask for.
struct TKeptHost
{
    std::string Url;      // "https://host[:port]"
    std::string ProbeUrl; // a HEAD of it opens or refreshes the connection; any answer will do
};

// Told, on the keeper's thread, when a host stops answering its requests ("URL: why") and when it
// answers again ("URL answers again"): once per spell of trouble, not every interval.
using TKeeperReport = std::function<void(const std::string& text)>;

// A thread that keeps one connection of the pool open to each host. It sleeps until a kept
// connection's socket shows the server closed it (or sent something), an exchange gives a handle
// back, a refresh is due, or it is stopped: no timer ticks while all is well.
class TConnectionKeeper
{
public:
    // Throws std::runtime_error when the thread cannot start. report may be empty.
    TConnectionKeeper(std::shared_ptr<TConnectionPool> pool, std::vector<TKeptHost> hosts, TKeepWarmSettings settings,
                      TKeeperReport report);
    // Stops it; a keep-warm request in flight is abandoned within a second.
    ~TConnectionKeeper();
    TConnectionKeeper(const TConnectionKeeper&) = delete;
    TConnectionKeeper& operator=(const TConnectionKeeper&) = delete;

    // The name its thread goes by, where the system keeps one (at most 15 characters).
    static constexpr const char* ThreadName = "wrenhttp-keeper";

    struct TImpl;

private:
    std::unique_ptr<TImpl> FImpl;
};

} // namespace wrenpost
