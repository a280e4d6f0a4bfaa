#include "PeerMessageSender.h"

#include <windows.h>

namespace platform {

class PeerMessageSender::Connection
{
};

PeerMessageSender::PeerMessageSender() = default;

PeerMessageSender::~PeerMessageSender() = default;

void PeerMessageSender::Send(std::uint32_t message, std::uint64_t wParam, std::uint64_t lParam)
{
    // The window is looked up for every message, so a restarted receiver is found again.
    HWND window = FindWindowW(L"TMainForm", L"TremlarkForSeismoor");
    if (!window)
        throw PeerUnreachable("no window of class TMainForm titled TremlarkForSeismoor is running");
    if (!PostMessageW(window, static_cast<UINT>(message), static_cast<WPARAM>(wParam), static_cast<LPARAM>(lParam)))
        throw PeerUnreachable("the window TremlarkForSeismoor did not take the message");
}

} // namespace platform
