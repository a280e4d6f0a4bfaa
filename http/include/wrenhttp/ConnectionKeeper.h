#pragma once

#include "wrenpost2/ConnectionPool.h"
#include "wrenpost2/HostSettings.h"
#include "wrenpost2/KeepWarm.h"

#include <memory>
#include <string>
#include <vector>

namespace wrenpost {

// A thread that keeps one connection of the pool open to each host. It sleeps until a kept
// connection's socket shows the server closed it (or sent something), an exchange gives a handle
// back, a refresh is due, or it is stopped: no timer ticks while all is well.
class TConnectionKeeper
{
public:
    // hosts: "https://host[:port]". Throws std::runtime_error when the thread cannot start.
    TConnectionKeeper(std::shared_ptr<TConnectionPool> pool, std::vector<std::string> hosts, TKeepWarmSettings settings,
                      THostSettings report);
    // Stops it; a keep-warm request in flight is abandoned within a second.
    ~TConnectionKeeper();
    TConnectionKeeper(const TConnectionKeeper&) = delete;
    TConnectionKeeper& operator=(const TConnectionKeeper&) = delete;

    struct TImpl;

private:
    std::unique_ptr<TImpl> FImpl;
};

} // namespace wrenpost
