/*
 * Passes a text to the current listeners on the sender's own thread, before Broadcast returns. A
 * subscription is a movable handle that removes its listener when destroyed, so the owner of the
 * handle decides how long the listener is called. The lock stays held while listeners run; one
 * that broadcasts or unsubscribes takes it again, so it must be re-entrant.
 */
#include "demo/TextMessageBroadcast.h"

#include <utility>
#include <vector>

namespace quillbench {

TTextMessageBroadcast::TSubscription::TSubscription(TSubscription&& other) noexcept
    : FChannel(std::exchange(other.FChannel, nullptr)), FId(std::exchange(other.FId, 0))
{}

TTextMessageBroadcast::TSubscription& TTextMessageBroadcast::TSubscription::operator=(TSubscription&& other) noexcept
{
    if (this != &other) {
        // Ends the subscription held so far, which would otherwise stay registered with no handle
        // to remove it.
        Reset();
        FChannel = std::exchange(other.FChannel, nullptr);
        FId = std::exchange(other.FId, 0);
    }
    return *this;
}

TTextMessageBroadcast::TSubscription::~TSubscription()
{
    Reset();
}

void TTextMessageBroadcast::TSubscription::Reset() noexcept
{
    if (FChannel)
        FChannel->Unsubscribe(FId);
    FChannel = nullptr;
}

TTextMessageBroadcast::TSubscription TTextMessageBroadcast::Subscribe(TListener listener)
{
    std::lock_guard guard(FLock);
    const uint64_t id = FNextId++;
    FListeners.emplace(id, std::move(listener));
    return TSubscription(this, id);
}

void TTextMessageBroadcast::Broadcast(const QString& text)
{
    std::lock_guard guard(FLock);
    // Ids are collected first because a listener may change the table during the loop; one added
    // meanwhile misses this text.
    std::vector<uint64_t> ids;
    ids.reserve(FListeners.size());
    for (const auto& [id, listener] : FListeners)
        ids.push_back(id);
    for (const uint64_t id : ids) {
        // A listener may have been removed by an earlier one; a copy survives its own removal.
        const auto found = FListeners.find(id);
        if (found == FListeners.end())
            continue;
        const TListener listener = found->second;
        listener(text);
    }
}

void TTextMessageBroadcast::Unsubscribe(uint64_t id) noexcept
{
    std::lock_guard guard(FLock);
    FListeners.erase(id);
}

TTextMessageBroadcast& TextMessageBroadcast()
{
    static TTextMessageBroadcast instance;
    return instance;
}

} // namespace quillbench
