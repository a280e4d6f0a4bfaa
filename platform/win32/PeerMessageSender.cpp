/*
 * Sends numbered messages with two 64-bit values to another program's window, found by class name
 * and title. Nothing is kept open between calls, so Connection is empty, and each failure reaches
 * the caller as EPeerUnreachable.
 */
#include "platform/PeerMessageSender.h"

#include "WideText.h"

#include <windows.h>

#include <utility>

namespace platform {

class TPeerMessageSender::Connection
{
};

TPeerMessageSender::TPeerMessageSender(TPeerChannel channel) : FChannel(std::move(channel))
{}

TPeerMessageSender::~TPeerMessageSender() = default;

void TPeerMessageSender::Send(std::uint32_t message, std::uint64_t wParam, std::uint64_t lParam)
{
    // The window is looked up for every message, so a restarted receiver is found again.
    HWND window = FindWindowW(ToWide(FChannel.WindowClass).c_str(), ToWide(FChannel.Name).c_str());
    if (!window)
        throw EPeerUnreachable("no window of class " + FChannel.WindowClass + " titled " + FChannel.Name +
                               " is running");
    // Posting only queues the message and returns at once, so success does not mean the receiver
    // has handled it. On a 32-bit build the casts keep just the low 32 bits of both values.
    if (!PostMessageW(window, static_cast<UINT>(message), static_cast<WPARAM>(wParam), static_cast<LPARAM>(lParam)))
        throw EPeerUnreachable("the window " + FChannel.Name + " did not take the message");
}

} // namespace platform
