#include "MainThreadLoop.h"

#include "wrenpost2/Synchronize.h"

#include <chrono>

TMainThreadLoop::TMainThreadLoop() : FMainThread(std::this_thread::get_id())
{
    wrenpost::InstallSynchronizeHook([this](const std::function<void()>& work) { RunOnMainThread(work); });
}

TMainThreadLoop::~TMainThreadLoop()
{
    wrenpost::InstallSynchronizeHook(nullptr);
}

void TMainThreadLoop::RunOnMainThread(const std::function<void()>& work)
{
    if (std::this_thread::get_id() == FMainThread) {
        work();
        return;
    }
    std::mutex doneLock;
    std::condition_variable doneSignal;
    bool done = false;
    {
        std::lock_guard guard(FLock);
        FQueue.push_back([&] {
            work();
            std::lock_guard g(doneLock);
            done = true;
            doneSignal.notify_one();
        });
    }
    FChanged.notify_one();
    std::unique_lock wait(doneLock);
    doneSignal.wait(wait, [&] { return done; });
}

void TMainThreadLoop::RunUntil(const std::function<bool()>& done)
{
    while (true) {
        std::function<void()> work;
        {
            std::unique_lock guard(FLock);
            FChanged.wait_for(guard, std::chrono::milliseconds(100), [this] { return !FQueue.empty(); });
            if (!FQueue.empty()) {
                work = std::move(FQueue.front());
                FQueue.pop_front();
            }
        }
        if (work)
            work();
        else if (done())
            return;
    }
}
