#pragma once

#include <httplib.h>

#include <cstddef>
#include <mutex>

namespace emulator {

// Counts the connections the server accepts and closes, and tells a handler which connection its
// request came on. The server library hands every accepted connection to its worker pool as one
// job that ends once the socket is closed, so the pool is where both are seen.
class TConnectionTracker
{
public:
    // Forgets the counts; only while no server uses the tracker.
    void Reset();
    // A worker pool of that many threads for the server library, owned by the caller.
    httplib::TaskQueue* NewTaskQueue(std::size_t threads);

    int Accepted() const;
    int Open() const; // accepted and not yet closed
    // 1-based serial of the connection the calling worker thread serves; 0 on any other thread.
    static int Current();

private:
    class TTaskQueue;
    int Accept();
    void Close();

    mutable std::mutex FMutex;
    int FAccepted = 0;
    int FOpen = 0;
};

} // namespace emulator
