#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace quillbench {

// Process-wide publish/subscribe channel for plain texts. Broadcasting calls every listener
// synchronously on the broadcasting thread; listeners filter by content. A listener must not wait
// for another thread: delivery holds the channel's lock, which unsubscribing takes too.
class TTextMessageBroadcast
{
public:
    using TListener = std::function<void(const QString&)>;

    // Ends its listener's subscription when destroyed; waits for a delivery in progress on another
    // thread, so a listener never runs after its owner is gone.
    class TSubscription
    {
    public:
        TSubscription() = default;
        TSubscription(TSubscription&& other) noexcept;
        TSubscription& operator=(TSubscription&& other) noexcept;
        ~TSubscription();

    private:
        friend class TTextMessageBroadcast;
        TSubscription(TTextMessageBroadcast* channel, uint64_t id) : FChannel(channel), FId(id) {}
        void Reset() noexcept;

        TTextMessageBroadcast* FChannel = nullptr;
        uint64_t FId = 0;
    };

    [[nodiscard]] TSubscription Subscribe(TListener listener);
    void Broadcast(const QString& text);

private:
    void Unsubscribe(uint64_t id) noexcept;

    // Held while delivering; recursive so that a listener may broadcast or unsubscribe itself.
    std::recursive_mutex FLock;
    std::map<uint64_t, TListener> FListeners;
    uint64_t FNextId = 1;
};

TTextMessageBroadcast& TextMessageBroadcast();

} // namespace quillbench
