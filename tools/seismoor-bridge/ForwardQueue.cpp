/*
 * Holds messages in a deque under one mutex, in ascending id order, from Push until Acknowledged
 * takes them out or a bound drops them. NextAfter removes nothing, so a sender can go back to an
 * earlier id after a broken link. FPictureBytes is a running sum: code that adds or removes a
 * picture must adjust it in the same locked section, or the picture bound drifts.
 */
#include "ForwardQueue.h"

#include <algorithm>
#include <utility>

namespace seismoorbridge {

using tremlark::TBridgeFrameType;

TForwardQueue::TForwardQueue(std::uint64_t firstId) : FNextId(firstId)
{}

void TForwardQueue::SetOnPush(std::function<void()> onPush)
{
    const std::lock_guard<std::mutex> guard(FLock);
    FOnPush = std::move(onPush);
}

std::uint64_t TForwardQueue::Push(TBridgeFrameType type, std::string payload, std::optional<TListMark> listPlace)
{
    // Copied under the lock but called after it: FLock is not recursive, so a callback that asks
    // the queue for a message would otherwise deadlock.
    std::function<void()> onPush;
    std::uint64_t id = 0;
    {
        const std::lock_guard<std::mutex> guard(FLock);
        id = FNextId++;
        // Counted here because the payload is moved away just below.
        if (type == TBridgeFrameType::Picture)
            FPictureBytes += payload.size();
        FMessages.push_back(std::make_shared<const TForwardMessage>(
            TForwardMessage{id, type, std::move(payload), std::move(listPlace)}));
        DropOverBounds();
        onPush = FOnPush;
    }
    if (onPush)
        onPush();
    return id;
}

// Push calls this with FLock held, so it must not lock again.
void TForwardQueue::DropOverBounds()
{
    while (FMessages.size() > MaxMessages) {
        if (FMessages.front()->Type == TBridgeFrameType::Picture) {
            FPictureBytes -= FMessages.front()->Payload.size();
            ++FDropped.Pictures;
        }
        FMessages.pop_front();
        ++FDropped.Messages;
    }
    // With pictures of 30, 30 and 10 MiB, dropping the oldest leaves 40 and ends the walk.
    // Messages of other types stay in place, which leaves gaps in the ids.
    for (auto it = FMessages.begin(); FPictureBytes > MaxPictureBytes && it != FMessages.end();) {
        if ((*it)->Type != TBridgeFrameType::Picture) {
            ++it;
            continue;
        }
        FPictureBytes -= (*it)->Payload.size();
        ++FDropped.Pictures;
        ++FDropped.Messages;
        it = FMessages.erase(it);
    }
}

// With ids 5, 6 and 9 queued, 6 gives 9. The shared pointer keeps the message alive after the
// queue lets go of it.
std::shared_ptr<const TForwardMessage> TForwardQueue::NextAfter(std::uint64_t sentUpTo) const
{
    const std::lock_guard<std::mutex> guard(FLock);
    // Ids grow along the queue.
    const auto it = std::upper_bound(FMessages.begin(), FMessages.end(), sentUpTo,
                                     [](std::uint64_t id, const auto& message) { return id < message->Id; });
    return it == FMessages.end() ? nullptr : *it;
}

std::optional<TListMark> TForwardQueue::Acknowledged(std::uint64_t id)
{
    std::optional<TListMark> place;
    {
        const std::lock_guard<std::mutex> guard(FLock);
        while (!FMessages.empty() && FMessages.front()->Id <= id) {
            if (FMessages.front()->Type == TBridgeFrameType::Picture)
                FPictureBytes -= FMessages.front()->Payload.size();
            // Later records overwrite earlier ones, so the furthest mark is answered.
            if (FMessages.front()->ListPlace)
                place = FMessages.front()->ListPlace;
            FMessages.pop_front();
        }
    }
    FChanged.notify_all();
    return place;
}

std::size_t TForwardQueue::Size() const
{
    const std::lock_guard<std::mutex> guard(FLock);
    return FMessages.size();
}

std::size_t TForwardQueue::PictureBytes() const
{
    const std::lock_guard<std::mutex> guard(FLock);
    return FPictureBytes;
}

TDropped TForwardQueue::TakeDropped()
{
    const std::lock_guard<std::mutex> guard(FLock);
    return std::exchange(FDropped, TDropped{});
}

bool TForwardQueue::WaitUntilEmpty(std::chrono::milliseconds limit) const
{
    std::unique_lock<std::mutex> guard(FLock);
    return FChanged.wait_for(guard, limit, [this] { return FMessages.empty(); });
}

} // namespace seismoorbridge
