/*
 * Runs work handed over by other threads on a thread of its own, one piece at a time in order of
 * arrival. The constructor installs RunAndWait as the hook; it queues the work and sleeps until
 * Run has carried it out. Both sides share one lock and one condition. The destructor removes the
 * hook first, then lets the queue drain and joins the thread.
 */
#pragma once

#include "wrenpost2/Synchronize.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// A thread standing in for a host's user-interface thread: while it lives, the library's
// synchronize hook runs work on it and waits.
class UiThread
{
public:
    UiThread() : FThread([this] { Run(); })
    {
        wrenpost::InstallSynchronizeHook([this](const std::function<void()>& work) { RunAndWait(work); });
    }
    ~UiThread()
    {
        wrenpost::InstallSynchronizeHook(nullptr);
        {
            std::lock_guard guard(FLock);
            FStop = true;
        }
        FChanged.notify_all();
        FThread.join();
    }
    UiThread(const UiThread&) = delete;
    UiThread& operator=(const UiThread&) = delete;

    std::thread::id Id() const { return FThread.get_id(); }

private:
    // Must not be called from the thread itself, which would then wait for work that only it can
    // run.
    void RunAndWait(const std::function<void()>& work)
    {
        bool done = false;
        std::unique_lock guard(FLock);
        // The wrapper refers to locals of this call, which stay alive because the call returns
        // only once done is set.
        FQueue.push_back([&] {
            work();
            std::lock_guard g(FLock);
            done = true;
        });
        FChanged.notify_all();
        FChanged.wait(guard, [&] { return done; });
    }
    void Run()
    {
        std::unique_lock guard(FLock);
        while (true) {
            FChanged.wait(guard, [this] { return FStop || !FQueue.empty(); });
            // Stops only with an empty queue, so a caller already waiting still gets its work
            // done.
            if (FQueue.empty())
                return;
            auto work = std::move(FQueue.front());
            FQueue.pop_front();
            // The lock is released because the wrapper takes it to set done; holding it here would
            // deadlock.
            guard.unlock();
            work();
            FChanged.notify_all();
            guard.lock();
        }
    }

    std::mutex FLock;
    std::condition_variable FChanged;
    std::deque<std::function<void()>> FQueue;
    bool FStop = false;
    // Declared last, so the lock, queue and stop flag exist before the thread starts using them.
    std::thread FThread;
};
