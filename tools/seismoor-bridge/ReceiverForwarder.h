#pragma once

#include "BridgeLog.h"
#include "ForwardQueue.h"
#include "SharedListReader.h"
#include "platform/PeerChannel.h"

#include <filesystem>
#include <functional>
#include <string>

namespace seismoorbridge {

// Takes the receiver's window messages, on the window thread, and queues what the engine is to
// get, in the order it came: on the data message the list's new records, each after its map
// picture; the area code, conditions, show, close and fatinit messages as the window got them.
// Nothing here waits on the network.
class TReceiverForwarder
{
public:
    // `onClose` runs once the receiver's close message is queued.
    TReceiverForwarder(std::filesystem::path appDir, std::string blockName, TForwardQueue& queue, TBridgeLog& log,
                       std::function<void()> onClose);

    void Take(const platform::TPeerMessage& message);
    // What an earlier run's engine took of the list (TSharedListReader::ResumeAfter).
    void ResumeAfter(const TListMark& mark) { FList.ResumeAfter(mark); }

private:
    void ReadList();
    void Forward(const std::string& record, const TListMark& place);
    void QueuePeerMessage(const platform::TPeerMessage& message);

    std::filesystem::path FAppDir;
    TSharedListReader FList;
    TForwardQueue& FQueue;
    TBridgeLog& FLog;
    std::function<void()> FOnClose;
};

} // namespace seismoorbridge
