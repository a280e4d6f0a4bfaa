#include "PeerMessageSender.h"

#include "WideText.h"

#include <windows.h>

#include <utility>

namespace platform {

class PeerMessageSender::Connection
{
};

PeerMessageSender::PeerMessageSender(TPeerChannel channel) : FChannel(std::move(channel))
{}

PeerMessageSender::~PeerMessageSender() = default;

void PeerMessageSender::Send(std::uint32_t message, std::uint64_t wParam, std::uint64_t lParam)
{
    // The window is looked up for every message, so a restarted receiver is found again.
    HWND window = FindWindowW(ToWide(FChannel.WindowClass).c_str(), ToWide(FChannel.Name).c_str());
    if (!window)
        throw PeerUnreachable("no window of class " + FChannel.WindowClass + " titled " + FChannel.Name +
                              " is running");
    if (!PostMessageW(window, static_cast<UINT>(message), static_cast<WPARAM>(wParam), static_cast<LPARAM>(lParam)))
        throw PeerUnreachable("the window " + FChannel.Name + " did not take the message");
}

} // namespace platform
