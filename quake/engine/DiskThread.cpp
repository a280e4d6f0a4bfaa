#include "quake/engine/DiskThread.h"

namespace tremlark {

TDiskThread::TDiskThread() : FThread([this] { Run(); })
{}

TDiskThread::~TDiskThread()
{
    {
        std::lock_guard lock(FMutex);
        FStopping = true;
    }
    FChanged.notify_all();
    FThread.join();
}

void TDiskThread::Post(std::function<void()> work)
{
    {
        std::lock_guard lock(FMutex);
        FQueue.push_back(std::move(work));
    }
    FChanged.notify_all();
}

void TDiskThread::WaitIdle()
{
    std::unique_lock lock(FMutex);
    FChanged.wait(lock, [this] { return FQueue.empty() && !FRunning; });
}

void TDiskThread::Run()
{
    std::unique_lock lock(FMutex);
    for (;;) {
        FChanged.wait(lock, [this] { return FStopping || !FQueue.empty(); });
        if (FQueue.empty())
            return; // stopping, and everything posted has run
        std::function<void()> work = std::move(FQueue.front());
        FQueue.pop_front();
        FRunning = true;
        lock.unlock();
        try {
            work();
        } catch (...) {
            // The work logs its own failures; one that escapes must not end the thread.
        }
        lock.lock();
        FRunning = false;
        FChanged.notify_all();
    }
}

} // namespace tremlark
