#pragma once

#include "platform/PeerListener.h"

#include <string>

namespace platform {

// The listener's two handlers, called so that a failing one never ends the listener (nor, on
// Windows, unwinds through the system's message dispatch).
void ReportBadLine(const TPeerListener::TOnBadLine& onBadLine, const std::string& reason) noexcept;
void DeliverMessage(const TPeerListener::TOnMessage& onMessage, const TPeerListener::TOnBadLine& onBadLine,
                    const TPeerMessage& message) noexcept;

} // namespace platform
