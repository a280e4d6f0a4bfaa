#pragma once

#include <memory>
#include <string>

namespace platform {

// Held for the program's life. Every running instance holds a shared lock on RUNDIR/NAME.lock;
// a starting instance that must be alone (no first command-line argument) first tries an
// exclusive non-blocking lock: when that fails another instance runs and Acquire returns nullptr.
class TInstanceLock
{
public:
    static std::unique_ptr<TInstanceLock> Acquire(const std::string& name, bool admitAnother); // throws on OS failure
    ~TInstanceLock();
    TInstanceLock(const TInstanceLock&) = delete;
    TInstanceLock& operator=(const TInstanceLock&) = delete;

private:
    TInstanceLock() = default;
    int FFd = -1;
};

} // namespace platform
