/*
 * Checks how instances of the program keep each other out through a lock in the run directory.
 * TInstanceLock::Acquire returns an owner object or null, and the hold lasts until that object is
 * destroyed or its process dies. The tests use the same lock one after another, so each must let
 * go of it before it ends.
 */
#include "platform/InstanceLock.h"
#include "EndsWithTest.h"

#include "RunDir.h"
#include "quake/link/ProgramNames.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace {

using platform::TInstanceLock;

// The lock file other instances look for.
const std::string LockName = "3F8B82CD-8068-44BA-AF5E-7C98EC504203";
const platform::TInstanceLockSettings Lock = tremlark::InstanceLockSettings();

TEST(InstanceLock, OnlyOneInstanceWithoutArgumentUntilTheFirstGoes)
{
    auto first = TInstanceLock::Acquire(Lock, false);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(TInstanceLock::Acquire(Lock, false), nullptr);
    EXPECT_EQ(TInstanceLock::Acquire(Lock, false), nullptr) << "a refused start must leave no trace";

    // Had one of the refused attempts kept a hold of its own, the next Acquire would still fail
    // here. The lock it returns is a temporary, released at the end of that statement.
    first.reset();
    EXPECT_NE(TInstanceLock::Acquire(Lock, false), nullptr);
}

TEST(InstanceLock, AnArgumentAdmitsFurtherInstancesThatAlsoCountAsRunning)
{
    auto first = TInstanceLock::Acquire(Lock, false);
    ASSERT_NE(first, nullptr);
    auto second = TInstanceLock::Acquire(Lock, true);
    ASSERT_NE(second, nullptr);

    first.reset();
    // The admitted instance still runs, so a start without argument must stay away.
    EXPECT_EQ(TInstanceLock::Acquire(Lock, false), nullptr);
    second.reset();
    EXPECT_NE(TInstanceLock::Acquire(Lock, false), nullptr);
}

TEST(InstanceLock, LockFileIsPrivateAndNamedAfterTheInstance)
{
    auto lock = TInstanceLock::Acquire(Lock, false);
    ASSERT_NE(lock, nullptr);
    struct stat info = {};
    ASSERT_EQ(stat((platform::RunDir(tremlark::RunDirPrefix) / (LockName + ".lock")).c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    // The mask is 077, so a single permission bit for group or others fails the check.
    EXPECT_EQ(info.st_mode & (S_IRWXG | S_IRWXO), 0u);
}

TEST(InstanceLock, ReleasedWhenTheHoldingProcessDies)
{
    int ready[2] = {-1, -1};
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        testsupport::EndThisChildWithItsParent();
        auto held = TInstanceLock::Acquire(Lock, false);
        const char answer = held ? 'y' : 'n';
        (void)!write(ready[1], &answer, 1);
        // The child must neither return into the test runner nor destroy its lock; it holds on
        // until it is killed.
        for (;;)
            pause();
    }
    // With this copy of the write end closed, a child that dies early makes the read return 0
    // instead of blocking forever.
    close(ready[1]);
    char answer = 0;
    ASSERT_EQ(read(ready[0], &answer, 1), 1);
    close(ready[0]);
    EXPECT_EQ(answer, 'y');

    EXPECT_EQ(TInstanceLock::Acquire(Lock, false), nullptr);
    // SIGKILL runs no destructor, so the release has to come from the system. Waiting for the
    // child first makes sure it is gone before the lock is tried again.
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_NE(TInstanceLock::Acquire(Lock, false), nullptr);
}

} // namespace
