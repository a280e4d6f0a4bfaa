#pragma once

#include "platform/PeerChannel.h"

#include <cstdint>
#include <memory>
#include <stdexcept>

namespace platform {

// The running program that should receive the message could not be reached.
class EPeerUnreachable : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Sends window messages to the channel's window, found by class and title (on POSIX, lines
// `MSG WPARAM LPARAM` on the socket RUNDIR/NAME). Messages go out in call order.
class TPeerMessageSender
{
public:
    explicit TPeerMessageSender(TPeerChannel channel);
    ~TPeerMessageSender();
    TPeerMessageSender(const TPeerMessageSender&) = delete;
    TPeerMessageSender& operator=(const TPeerMessageSender&) = delete;

    // Throws EPeerUnreachable when nothing receives it; a later call tries again.
    void Send(std::uint32_t message, std::uint64_t wParam, std::uint64_t lParam);

private:
    class Connection;
    TPeerChannel FChannel;
    std::unique_ptr<Connection> FConnection;
};

} // namespace platform
