#include "PeerHandlers.h"

#include <exception>

namespace platform {

void ReportBadLine(const TPeerListener::TOnBadLine& onBadLine, const std::string& reason) noexcept
{
    if (!onBadLine)
        return;
    try {
        onBadLine(reason);
    } catch (...) {
        // Nothing else to tell; the listener goes on.
    }
}

void DeliverMessage(const TPeerListener::TOnMessage& onMessage, const TPeerListener::TOnBadLine& onBadLine,
                    const TPeerMessage& message) noexcept
{
    if (!onMessage)
        return;
    try {
        onMessage(message);
    } catch (const std::exception& e) {
        ReportBadLine(onBadLine, std::string("message handler failed: ") + e.what());
    } catch (...) {
        ReportBadLine(onBadLine, "message handler failed");
    }
}

} // namespace platform
