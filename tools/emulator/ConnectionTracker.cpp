#include "ConnectionTracker.h"

#include <functional>
#include <utility>

namespace emulator {
namespace {

thread_local int g_servedConnection = 0;

} // namespace

// Each job is one accepted connection, run from its handshake to its close on one worker thread.
class TConnectionTracker::TTaskQueue : public httplib::TaskQueue
{
public:
    TTaskQueue(TConnectionTracker& tracker, std::size_t threads) : FTracker(tracker), FPool(threads) {}

    void enqueue(std::function<void()> fn) override
    {
        const int serial = FTracker.Accept();
        FPool.enqueue([&tracker = FTracker, serial, fn = std::move(fn)] {
            g_servedConnection = serial;
            fn(); // the server library catches what its handlers throw
            g_servedConnection = 0;
            tracker.Close();
        });
    }

    void shutdown() override { FPool.shutdown(); }

private:
    TConnectionTracker& FTracker;
    httplib::ThreadPool FPool;
};

void TConnectionTracker::Reset()
{
    std::lock_guard lock(FMutex);
    FAccepted = 0;
    FOpen = 0;
}

httplib::TaskQueue* TConnectionTracker::NewTaskQueue(std::size_t threads)
{
    return new TTaskQueue(*this, threads);
}

int TConnectionTracker::Accepted() const
{
    std::lock_guard lock(FMutex);
    return FAccepted;
}

int TConnectionTracker::Open() const
{
    std::lock_guard lock(FMutex);
    return FOpen;
}

int TConnectionTracker::Current()
{
    return g_servedConnection;
}

int TConnectionTracker::Accept()
{
    std::lock_guard lock(FMutex);
    ++FOpen;
    return ++FAccepted;
}

void TConnectionTracker::Close()
{
    std::lock_guard lock(FMutex);
    --FOpen;
}

} // namespace emulator
