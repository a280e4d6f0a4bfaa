#pragma once

#include "platform/PeerChannel.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace platform {

// Listens on RUNDIR/NAME (owner-only socket) on a thread of its own. OnMessage gets each valid
// line in arrival order (on the listener thread); OnBadLine gets a short reason (no line content
// longer than 80 chars) for a malformed line, which is otherwise ignored; the listener never stops
// because of a peer. Only the current user can connect (socket in the private RUNDIR, mode 0600,
// and the peer's credentials checked: another uid is refused and reported through OnBadLine).
// On Windows it is a hidden top-level window of the channel's class titled NAME instead, with a
// message loop on the listener thread: each window message in the channel's range goes to
// OnMessage, and OnBadLine only hears of failing handlers and stray quit messages. The system
// itself keeps out messages from other desktop sessions.
class TPeerListener
{
public:
    using TOnMessage = std::function<void(const TPeerMessage&)>;
    using TOnBadLine = std::function<void(const std::string& reason)>;
    TPeerListener(const TPeerChannel& channel, TOnMessage onMessage, TOnBadLine onBadLine); // throws std::runtime_error
    ~TPeerListener(); // stops the thread promptly, removes the socket file it made
    TPeerListener(const TPeerListener&) = delete;
    TPeerListener& operator=(const TPeerListener&) = delete;
    std::filesystem::path Path() const; // the socket file; empty on Windows, which has none

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};

} // namespace platform
