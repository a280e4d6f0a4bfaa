#pragma once

#include "BridgeLog.h"
#include "BridgeSettings.h"
#include "ForwardQueue.h"

#include <functional>
#include <memory>
#include <string>

namespace seismoorbridge {

// The connection to the engine, on a thread of its own, so that nothing the network does can
// hold up the window thread. It connects (with a time-out), checks the engine's challenge
// against the key, sends the queue's messages oldest first, drops what the engine acknowledges,
// and after a drop connects again (TReconnectPause), sending again what was not acknowledged.
class TEngineLink
{
public:
    // `onListTaken` runs on the link's thread with the list's mark of each acknowledged burst.
    // Throws std::runtime_error.
    TEngineLink(TEngineAddress engine, std::string key, TForwardQueue& queue, TBridgeLog& log,
                std::function<void(const TListMark&)> onListTaken);
    ~TEngineLink(); // stops promptly, closing the connection
    TEngineLink(const TEngineLink&) = delete;
    TEngineLink& operator=(const TEngineLink&) = delete;

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};

} // namespace seismoorbridge
