#include "RecentIds.h"

#include <gtest/gtest.h>

namespace tremlark::feed {
namespace {

TEST(RecentIdsTest, AnIdIsTakenOnceWhileRemembered)
{
    TRecentIds ids;
    EXPECT_TRUE(ids.Take(QStringLiteral("a")));
    EXPECT_FALSE(ids.Take(QStringLiteral("a")));
    EXPECT_TRUE(ids.Take(QStringLiteral("b")));
    EXPECT_TRUE(ids.Contains(QStringLiteral("a")));
    EXPECT_FALSE(ids.Contains(QStringLiteral("c")));
}

TEST(RecentIdsTest, TheOldestAreForgottenBeyondTheCapacity)
{
    TRecentIds ids(3);
    for (const char* id : {"1", "2", "3", "4"})
        ASSERT_TRUE(ids.Take(QString::fromLatin1(id)));
    EXPECT_FALSE(ids.Contains(QStringLiteral("1")));
    EXPECT_FALSE(ids.Take(QStringLiteral("4")));
    EXPECT_FALSE(ids.Take(QStringLiteral("2")));
    // Forgotten, so taken again; that pushes out "2".
    EXPECT_TRUE(ids.Take(QStringLiteral("1")));
    EXPECT_FALSE(ids.Contains(QStringLiteral("2")));
}

} // namespace
} // namespace tremlark::feed
