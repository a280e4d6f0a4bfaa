#pragma once

// The slow part of keeping a file (its syncs to the disk, a rewrite) on a thread of its own, in
// the order it was asked for, so that no warning on its way waits for the disk.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace tremlark {

class TDiskThread
{
public:
    TDiskThread();
    // Runs what was posted and has not run yet, then ends.
    ~TDiskThread();
    TDiskThread(const TDiskThread&) = delete;
    TDiskThread& operator=(const TDiskThread&) = delete;

    // Returns at once; `work` runs after everything posted before it, and reports its own failures.
    void Post(std::function<void()> work);
    // Returns once nothing posted is left to run, what the work posted in turn included.
    void WaitIdle();

private:
    void Run();

    std::mutex FMutex;
    std::condition_variable FChanged;
    std::deque<std::function<void()>> FQueue;
    bool FRunning = false;
    bool FStopping = false;
    std::thread FThread;
};

} // namespace tremlark
