#pragma once

#include "ListMark.h"
#include "quake/link/BridgeFrame.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace seismoorbridge {

// One message to forward: its id, its frame type and payload.
struct TForwardMessage
{
    std::uint64_t Id = 0;
    tremlark::TBridgeFrameType Type = tremlark::TBridgeFrameType::Record;
    std::string Payload;
    std::optional<TListMark> ListPlace; // a record's: the list's mark once the engine has it
};

// How many messages the queue dropped to stay within its bounds since last asked.
struct TDropped
{
    std::size_t Messages = 0;
    std::size_t Pictures = 0; // of them
};

// The messages the bridge has taken and the engine has not yet acknowledged, oldest first. The
// window thread pushes, the link thread reads and drops what the engine acknowledged; a message
// stays until then, so that one sent on a link that dropped is sent again on the next.
// Bounds: 1,000 messages (the oldest dropped first) and 64 MiB of pictures (the oldest picture
// dropped first: its record still goes, without it).
class TForwardQueue
{
public:
    static constexpr std::size_t MaxMessages = tremlark::bridge_link::QueueBound;
    static constexpr std::size_t MaxPictureBytes = 64u * 1024 * 1024;

    // Ids are numbered from `firstId` on, one more for each message pushed.
    explicit TForwardQueue(std::uint64_t firstId);

    // Called, without the queue's lock, after each push (the link thread's wake-up).
    void SetOnPush(std::function<void()> onPush);

    // Queues a message and answers the id it was given.
    std::uint64_t Push(tremlark::TBridgeFrameType type, std::string payload,
                       std::optional<TListMark> listPlace = std::nullopt);
    // The oldest message with an id above `sentUpTo`; null when there is none.
    std::shared_ptr<const TForwardMessage> NextAfter(std::uint64_t sentUpTo) const;
    // The engine has handled every message up to `id`. Answers the list's mark of the last record
    // among those it took out of the queue, if there is one.
    std::optional<TListMark> Acknowledged(std::uint64_t id);

    std::size_t Size() const;
    std::size_t PictureBytes() const;
    TDropped TakeDropped();
    // Waits until every message is acknowledged; false when `limit` passed first.
    bool WaitUntilEmpty(std::chrono::milliseconds limit) const;

private:
    void DropOverBounds();

    mutable std::mutex FLock;
    mutable std::condition_variable FChanged;
    std::deque<std::shared_ptr<const TForwardMessage>> FMessages;
    std::uint64_t FNextId;
    std::size_t FPictureBytes = 0;
    TDropped FDropped;
    std::function<void()> FOnPush;
};

} // namespace seismoorbridge
