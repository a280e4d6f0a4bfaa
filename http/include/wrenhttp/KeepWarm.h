#pragma once

#include <chrono>

namespace wrenpost {

// Keeping a connection open and ready to each host a client posts through, so that the first
// warning after a long quiet spell does not pay for new TCP and TLS handshakes. When the server
// closes the connection, a new one is opened ahead of need. The request that opens or refreshes
// it is a HEAD of an address each network's client names: one that needs no credentials, so that
// it counts against no posting or media limit.
struct TKeepWarmSettings
{
    bool Enabled = false;
    // A warm connection unused this long is refreshed with that request, so that neither the server
    // nor a middlebox takes it for dead; shortened below the idle time after which the server was
    // seen closing one.
    std::chrono::seconds RefreshAfter{60};
    // The least time between two keep-warm requests to one host, whatever the server does.
    std::chrono::seconds MinInterval{15};
};

} // namespace wrenpost
