#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// The command line's stand-in for a user-interface thread: the library's workers hand their
// results here and wait while the main thread runs them.
class TMainThreadLoop
{
public:
    TMainThreadLoop();
    ~TMainThreadLoop();
    TMainThreadLoop(const TMainThreadLoop&) = delete;
    TMainThreadLoop& operator=(const TMainThreadLoop&) = delete;

    // Runs handed-over work until `done` holds (checked at least every 100 ms).
    void RunUntil(const std::function<bool()>& done);

private:
    void RunOnMainThread(const std::function<void()>& work);

    std::thread::id FMainThread;
    std::mutex FLock;
    std::condition_variable FChanged;
    std::deque<std::function<void()>> FQueue;
};
