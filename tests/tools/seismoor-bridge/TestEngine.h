#pragma once

// The engine's side of the link for the bridge's tests: a loopback listener that speaks the link
// with the codec, as the engine does: a challenge with a fresh nonce, every frame checked, each
// message handled once (an id not above the highest handled is acknowledged, not handled again)
// and acknowledged. It can hold its challenge back and cut a connection in the middle.

#include "quake/link/BridgeFrame.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace bridgetest {

class TTestEngine
{
public:
    explicit TTestEngine(std::string key); // listens on 127.0.0.1, a port of its own
    ~TTestEngine();
    TTestEngine(const TTestEngine&) = delete;
    TTestEngine& operator=(const TTestEngine&) = delete;

    std::uint16_t Port() const { return FPort; }

    // While held, a connection gets no challenge (the bridge queues meanwhile).
    void HoldChallenge(bool hold);
    // The next connection acknowledges only its first `acked` frames, and is closed by the engine
    // once it has received `cutAfter` frames (each handled, as the engine would before the cut).
    void CutNextConnection(std::size_t acked, std::size_t cutAfter);
    // The first acknowledgement of the next connection goes with a damaged tag.
    void ForgeNextAck();

    struct TReceived
    {
        tremlark::TBridgeFrame Frame;
        int Connection = 0; // counted from 1
    };
    std::vector<TReceived> Received() const;             // every frame, resent ones too
    std::vector<tremlark::TBridgeFrame> Handled() const; // each message once, in order
    int Connections() const;
    std::size_t BytesReceived() const;
    std::vector<std::string> Refusals() const; // one per refused connection: the failed check

    // Waits (deadline 60 s) until `reached` holds of the engine's state.
    bool WaitUntil(const std::function<bool()>& reached) const;

private:
    void Run();
    void Serve(std::uintptr_t client);

    std::string FKey;
    std::uintptr_t FListener;
    std::uint16_t FPort = 0;
    std::atomic<bool> FStopping{false};
    mutable std::mutex FLock;
    mutable std::condition_variable FChanged;
    bool FHold = false;
    std::size_t FAckedLimit = 0; // for the connection to cut
    std::size_t FCutAfter = 0;   // 0: the next connection is not cut
    bool FForgeAck = false;
    std::vector<TReceived> FReceived;
    std::vector<tremlark::TBridgeFrame> FHandled;
    std::uint64_t FHighest = 0;
    int FConnections = 0;
    std::size_t FBytes = 0;
    std::vector<std::string> FRefusals;
    std::thread FThread;
};

} // namespace bridgetest
