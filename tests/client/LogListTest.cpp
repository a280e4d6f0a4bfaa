#include "wrenpost2/LogList.h"

#include <gtest/gtest.h>

#include <thread>

using wrenpost::TLogList;

TEST(LogList, DropsTextEqualToOneStillWaitingButNotAfterDrain)
{
    TLogList list;
    list.Add("a");
    list.Add("b");
    list.Add("a");
    EXPECT_EQ(list.TakeAll(), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(list.Empty());
    list.Add("a");
    EXPECT_EQ(list.TakeAll(), (std::vector<std::string>{"a"}));
}

TEST(LogList, KeepsEveryDistinctLineFromConcurrentWriters)
{
    TLogList list;
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&list, t] {
            for (int i = 0; i < 500; ++i)
                list.Add(std::to_string(t) + ":" + std::to_string(i));
        });
    for (auto& w : writers)
        w.join();
    EXPECT_EQ(list.TakeAll().size(), 2000u);
}
