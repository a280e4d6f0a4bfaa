/*
 * Turns each window message into queue entries: Take sorts by message number, and a data message
 * leads through ReadList to one Forward call per new text. The other known messages are encoded
 * and queued as they are. The order of pushes is the order of ids, so a picture is pushed before
 * the record that names it. Errors end in the log and do not leave Take as standard exceptions.
 */
#include "ReceiverForwarder.h"

#include "RecordPicture.h"

#include "quake/link/BridgePayload.h"
#include "quake/link/PeerMessages.h"
#include <algorithm>

namespace seismoorbridge {
namespace {

using tremlark::TBridgeFrameType;
namespace msg = tremlark::peer_message;

const std::string Place = "SeismoorBridge.Receiver";

} // namespace

TReceiverForwarder::TReceiverForwarder(std::filesystem::path appDir, std::string blockName, TForwardQueue& queue,
                                       TBridgeLog& log, std::function<void()> onClose)
    : FAppDir(std::move(appDir)), FList(std::move(blockName)), FQueue(queue), FLog(log), FOnClose(std::move(onClose))
{}

void TReceiverForwarder::Take(const platform::TPeerMessage& message)
{
    try {
        switch (message.Msg) {
        case msg::Data:
            ReadList();
            break;
        case msg::FatInit:
            // The reader forgets its mark before the next data message, so that the refilled list
            // is read from its first text even if it looks like the old one.
            FList.StartAgain();
            QueuePeerMessage(message);
            break;
        case msg::AreaCode:
        case msg::Conditions:
        case msg::Show:
            QueuePeerMessage(message);
            break;
        case msg::Close:
            // Queued before FOnClose runs, so that a shutdown begun there finds the message
            // already in the queue.
            QueuePeerMessage(message);
            FLog.Info(Place, "the receiver asked to close");
            if (FOnClose)
                FOnClose();
            break;
        default:
            break; // in the range, but meaning nothing
        }
    } catch (const std::exception& e) {
        FLog.Error(Place, std::string("message ") + std::to_string(message.Msg) + ": " + e.what());
    }
}

void TReceiverForwarder::QueuePeerMessage(const platform::TPeerMessage& message)
{
    FQueue.Push(TBridgeFrameType::PeerMessage, tremlark::EncodePeerPayload(message));
}

void TReceiverForwarder::ReadList()
{
    const TSharedListReader::TNewTexts fresh = FList.ReadNew();
    if (fresh.Resumed > 0)
        FLog.Info(Place, "the engine took the list's first " + std::to_string(fresh.Resumed) +
                             " texts in an earlier run; reading goes on after them");
    if (!fresh.StartedAgain.empty())
        FLog.Info(Place,
                  "the receiver started its list again (" + fresh.StartedAgain + "): it is read from its first text");
    // Texts and Places run in parallel: entry i of one belongs to entry i of the other.
    for (std::size_t i = 0; i < fresh.Texts.size(); ++i)
        Forward(fresh.Texts[i], fresh.Places[i]);
}

void TReceiverForwarder::Forward(const std::string& record, const TListMark& place)
{
    // An empty number gives neither a picture nor a problem, so such a record goes out without a
    // log line.
    const std::string number = ImageNumberOf(record);
    // The payload holds the number and the file within the link's bound.
    const std::size_t room = tremlark::bridge_link::MaxPayload - 2 - std::min(number.size(), std::size_t{65535});
    TRecordPicture picture = LookUpPicture(FAppDir, number, room);
    if (picture.Png)
        FQueue.Push(TBridgeFrameType::Picture, tremlark::EncodePicturePayload({number, std::move(*picture.Png)}));
    else if (!picture.Problem.empty())
        FLog.Error(Place, picture.Problem);
    // Only the record carries the mark. If the engine acknowledges the picture alone, the mark
    // stays before this text, and a later run forwards both again.
    FQueue.Push(TBridgeFrameType::Record, record, place);
}

} // namespace seismoorbridge
