#pragma once

#include "platform/PeerListener.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace platformtest {

// What the listener thread handed over, with a way to wait for it.
class TReceivedPeerMessages
{
public:
    platform::TPeerListener::TOnMessage MessageSink()
    {
        return [this](const platform::TPeerMessage& message) {
            std::lock_guard lock(FMutex);
            FMessages.push_back(message);
            FChanged.notify_all();
        };
    }
    platform::TPeerListener::TOnBadLine ReasonSink()
    {
        return [this](const std::string& reason) {
            std::lock_guard lock(FMutex);
            FReasons.push_back(reason);
            FChanged.notify_all();
        };
    }

    // The deadline only keeps a broken listener from hanging the run; it is not a speed check.
    bool WaitFor(std::size_t messages, std::size_t reasons)
    {
        std::unique_lock lock(FMutex);
        return FChanged.wait_for(lock, std::chrono::seconds(20),
                                 [&] { return FMessages.size() >= messages && FReasons.size() >= reasons; });
    }
    std::vector<platform::TPeerMessage> Messages()
    {
        std::lock_guard lock(FMutex);
        return FMessages;
    }
    std::vector<std::string> Reasons()
    {
        std::lock_guard lock(FMutex);
        return FReasons;
    }

private:
    std::mutex FMutex;
    std::condition_variable FChanged;
    std::vector<platform::TPeerMessage> FMessages;
    std::vector<std::string> FReasons;
};

} // namespace platformtest
