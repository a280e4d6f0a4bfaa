// The single-instance rule across real processes, on the named mutex.
#include "platform/InstanceLock.h"
#include "ChildProcess.h"
#include "HelperProtocol.h"
#include "quake/link/ProgramNames.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::TInstanceLock;
using wintest::RunHelper;
using wintest::TChildProcess;
using wintest::TEvent;

const std::string LockName = "3F8B82CD-8068-44BA-AF5E-7C98EC504203";
const platform::TInstanceLockSettings Lock{LockName, tremlark::RunDirPrefix};

TEST(Win32InstanceLock, SecondProcessFindsTheMutexHeldAndANewOneGetsItAfterTheFirstEnds)
{
    // Both events must exist before the helper starts, because it opens them by name and fails if
    // one is missing.
    TEvent ready;
    TEvent release;
    TChildProcess first({"hold-lock", LockName, "alone", ready.Name(), release.Name()});
    // If the helper ended without setting the event, the message gives its exit code, for example
    // 3 for a refused lock.
    ASSERT_TRUE(first.WaitFor(ready)) << "exit code " << first.Wait().value_or(0);

    EXPECT_EQ(RunHelper({"try-lock", LockName}), helper::Refused);
    EXPECT_EQ(RunHelper({"try-lock", LockName}), helper::Refused) << "a refused start must leave no trace";
    // The lock is refused to this process as well, not only to another helper.
    EXPECT_EQ(TInstanceLock::Acquire(Lock, false), nullptr);

    release.Set();
    // The helper drops the lock on its way out, so its end must be awaited before the next
    // attempt.
    EXPECT_EQ(first.Wait(), helper::Done);
    EXPECT_EQ(RunHelper({"try-lock", LockName}), helper::Done);
    EXPECT_NE(TInstanceLock::Acquire(Lock, false), nullptr);
}

TEST(Win32InstanceLock, AnArgumentAdmitsAnotherProcessWhichAlsoCountsAsRunning)
{
    TEvent ready;
    TEvent release;
    auto first = TInstanceLock::Acquire(Lock, false);
    ASSERT_NE(first, nullptr);
    TChildProcess admitted({"hold-lock", LockName, "admit-another", ready.Name(), release.Name()});
    ASSERT_TRUE(admitted.WaitFor(ready)) << "exit code " << admitted.Wait().value_or(0);

    // From here the admitted process is the only holder, so the refusal below is due to it alone.
    first.reset();
    EXPECT_EQ(RunHelper({"try-lock", LockName}), helper::Refused);
    release.Set();
    EXPECT_EQ(admitted.Wait(), helper::Done);
    EXPECT_EQ(RunHelper({"try-lock", LockName}), helper::Done);
}

TEST(Win32InstanceLock, ReleasedWhenTheHoldingProcessIsKilled)
{
    TEvent ready;
    TEvent release;
    TChildProcess holder({"hold-lock", LockName, "alone", ready.Name(), release.Name()});
    ASSERT_TRUE(holder.WaitFor(ready));
    EXPECT_EQ(TInstanceLock::Acquire(Lock, false), nullptr);
    // Kill returns after the process has ended, so the system has closed its mutex handle by the
    // next line. The release event is never set.
    holder.Kill();
    EXPECT_NE(TInstanceLock::Acquire(Lock, false), nullptr);
}

} // namespace
