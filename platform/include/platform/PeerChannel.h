#pragma once

#include <cstdint>
#include <string>

namespace platform {

// One peer message: a number and two parameters, as the sending program put them in. What the
// numbers mean is the business of the two programs.
struct TPeerMessage
{
    uint32_t Msg = 0;
    uint64_t WParam = 0; // the full value as sent; the handler takes what it needs
    uint64_t LParam = 0;
};

// What both ends of a peer channel agree on. The program supplies every name.
struct TPeerChannel
{
    // POSIX: the socket RUNDIR/Name. Windows: the title of the listening window.
    std::string Name;
    // POSIX: names the run folder when the environment gives none (see RunDir).
    std::string RunDirPrefix;
    // Windows: the class of the listening window; a sender finds the window by class and title.
    std::string WindowClass;
    // Windows: the window messages handed on as peer messages (at or above WM_USER; the window
    // hears the system's own too). On POSIX every valid line is a peer message.
    std::uint32_t FirstMessage = 0;
    std::uint32_t LastMessage = 0;
};

} // namespace platform
