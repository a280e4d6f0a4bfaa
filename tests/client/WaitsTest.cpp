#include "wrenpost2/Waits.h"
#include "wrenpost2/ProcessFlags.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace wrenpost;

TEST(WaitSeconds, ReturnsAtOnceForZeroAndEndsEarlyWhenTerminating)
{
    EXPECT_TRUE(WaitSeconds(0));
    EXPECT_TRUE(WaitSeconds(-3));
    std::thread closer([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        Terminating = true;
    });
    const auto start = std::chrono::steady_clock::now();
    const bool completed = WaitSeconds(30);
    closer.join();
    Terminating = false;
    EXPECT_FALSE(completed);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(29));
    EXPECT_TRUE(WaitSeconds(1));
}

TEST(WaitFor, EndsEarlyWhenTheCallersFlagIsRaisedAndAtOnceWhenItAlreadyIs)
{
    std::atomic<bool> abort{false};
    std::thread raiser([&abort] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        abort = true;
    });
    const auto start = std::chrono::steady_clock::now();
    const bool completed = WaitFor(std::chrono::seconds(30), &abort);
    raiser.join();
    EXPECT_FALSE(completed);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(29));
    EXPECT_FALSE(WaitSeconds(30, &abort));
    EXPECT_FALSE(WaitStep(&abort));
    EXPECT_FALSE(Terminating); // the flag is the caller's alone
    abort = false;
    EXPECT_TRUE(WaitFor(std::chrono::milliseconds(100), &abort));
}
