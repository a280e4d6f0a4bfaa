#pragma once

#include <memory>
#include <string>

namespace platform {

// The names the program gives its instance lock.
struct TInstanceLockSettings
{
    std::string Name;         // Windows: the named mutex. POSIX: the lock file RUNDIR/Name.lock.
    std::string RunDirPrefix; // POSIX: names the run folder when the environment gives none (see RunDir)
};

// Held for the program's life; marks that an instance runs. A starting instance that must be
// alone (no first command-line argument) gets nullptr when another instance already runs.
// POSIX: every running instance holds a shared lock on RUNDIR/NAME.lock; a starting instance that
// must be alone first tries an exclusive non-blocking lock, and fails when another holds it.
// Windows: every running instance holds a handle on the named mutex NAME; the mutex existing
// already is what tells that another instance runs.
class TInstanceLock
{
public:
    static std::unique_ptr<TInstanceLock> Acquire(const TInstanceLockSettings& settings,
                                                  bool admitAnother); // throws on OS failure
    ~TInstanceLock();
    TInstanceLock(const TInstanceLock&) = delete;
    TInstanceLock& operator=(const TInstanceLock&) = delete;

private:
    TInstanceLock();
    struct TImpl; // what each system holds: a lock file descriptor, a mutex handle
    std::unique_ptr<TImpl> FImpl;
};

} // namespace platform
