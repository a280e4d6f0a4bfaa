#include "LogCapture.h"
#include "wrenpost2/HostSettings.h"
#include "wrenpost2/LogSink.h"
#include "wrenpost2/ProcessFlags.h"
#include "wrenpost2/Waits.h"

#include <gtest/gtest.h>

#include <thread>

using namespace wrenpost;

TEST(LogSink, PostingConfigurationGoesToTheBoundWriters)
{
    LogCapture log;
    ReportError("TWrenpost2.X", "boom");
    ReportInfo("TWrenpost2.Y", "done");
    ReportPostingInfo("TWrenpost2.Z", "posting only");
    EXPECT_EQ(log.Errors, (std::vector<std::string>{"TWrenpost2.X:boom"}));
    EXPECT_EQ(log.Infos, (std::vector<std::string>{"TWrenpost2.Y:done", "TWrenpost2.Z:posting only"}));
}

TEST(LogSink, DemoConfigurationWritesToTheLogListOnlyWhenInstalled)
{
    SetLibraryConfig(TLibraryConfig::Demo);
    ReportError("TWrenpost2.X", "lost"); // nothing installed: goes nowhere, no crash
    TLogList list;
    SetLogList(&list);
    ReportError("TWrenpost2.X", "boom");
    ReportInfo("TWrenpost2.Y", "done");
    ReportPostingInfo("TWrenpost2.Z", "posting only");
    ReportError("TWrenpost2.X", "boom"); // equal to one still waiting
    SetLogList(nullptr);
    SetLibraryConfig(TLibraryConfig::Posting);
    EXPECT_EQ(list.TakeAll(), (std::vector<std::string>{"TWrenpost2.X: boom", "TWrenpost2.Y: done"}));
}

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
