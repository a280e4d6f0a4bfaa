#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>

namespace platform {

// The running program that should receive the message could not be reached.
class PeerUnreachable : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Message numbers the receiver sends to the posting program's main window.
namespace PeerMessage {
inline constexpr std::uint32_t Show = 0x043E;
inline constexpr std::uint32_t Data = 0x043F;
inline constexpr std::uint32_t Close = 0x0440;
inline constexpr std::uint32_t AreaCode = 0x0441;
inline constexpr std::uint32_t FatInit = 0x0443;
inline constexpr std::uint32_t Conditions = 0x0444;
} // namespace PeerMessage

// Sends window messages to the main window titled "TremlarkForSeismoor" (on POSIX, lines on
// the socket RUNDIR/TremlarkForSeismoor). Messages go out in call order.
class PeerMessageSender
{
public:
    PeerMessageSender();
    ~PeerMessageSender();
    PeerMessageSender(const PeerMessageSender&) = delete;
    PeerMessageSender& operator=(const PeerMessageSender&) = delete;

    // Throws PeerUnreachable when nothing receives it; a later call tries again.
    void Send(std::uint32_t message, std::uint64_t wParam, std::uint64_t lParam);

private:
    class Connection;
    std::unique_ptr<Connection> FConnection;
};

} // namespace platform
