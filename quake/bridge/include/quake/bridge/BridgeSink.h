#pragma once

// What the bridge's listener hands on, in the order the bridge sent it, each message once: the
// engine takes it the receiver's road and keeps the bridge's mark with it.

#include "platform/PeerChannel.h"

#include <QString>

namespace tremlark::bridge {

class IBridgeSink
{
public:
    virtual ~IBridgeSink() = default;
    // id: the bridge's id of the message, above every one handled before.
    virtual void TakeBridgeRecord(qint64 id, const QString& record) = 0;
    virtual void TakeBridgePeerMessage(qint64 id, const platform::TPeerMessage& message) = 0;
    // A message the listener finished itself (a picture saved or refused, a data message, which
    // the bridge never needs to send): its id is handled all the same.
    virtual void PassBridgeMessage(qint64 id) = 0;
    // A bridge started again with its clock behind the last one's: its ids are new although they
    // are below the mark, which moves back to just before firstId.
    virtual void BridgeRunAnew(qint64 firstId) = 0;
    // What the calls since the last one gave, on the disk: the listener acknowledges it only after.
    virtual void KeepBridgeMessages() = 0;
};

} // namespace tremlark::bridge
