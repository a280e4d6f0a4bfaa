#include "IntensityScale.h"
#include "QStringPrinting.h"

#include <gtest/gtest.h>

namespace tremlark::feed {
namespace {

TEST(IntensityScaleTest, EachClassGivesTheLowerBoundOfItsMeasuredIntensityRange)
{
    struct TCase
    {
        const char* Dmdata;
        int P2pquake;
        const char* Text;
        const char* LowerBound;
    };
    // The agency's ranges: 0 below 0.5, 1 from 0.5, 2 from 1.5 ... 5弱 from 4.5, 5強 from 5.0, 6弱
    // from 5.5, 6強 from 6.0, 7 from 6.5.
    const TCase cases[] = {
        {"0", 0, "0", "0.0"},     {"1", 10, "1", "0.5"},    {"2", 20, "2", "1.5"},    {"3", 30, "3", "2.5"},
        {"4", 40, "4", "3.5"},    {"5-", 45, "5弱", "4.5"}, {"5+", 50, "5強", "5.0"}, {"6-", 55, "6弱", "5.5"},
        {"6+", 60, "6強", "6.0"}, {"7", 70, "7", "6.5"},
    };
    for (const TCase& c : cases) {
        const std::optional<TIntensityClass> dmdata = DmdataIntensity(c.Dmdata);
        ASSERT_TRUE(dmdata) << c.Dmdata;
        EXPECT_EQ(P2pquakeIntensity(c.P2pquake), dmdata) << c.P2pquake;
        EXPECT_EQ(IntensityText(*dmdata), QString::fromUtf8(c.Text));
        EXPECT_EQ(IntensityLowerBound(*dmdata), QString::fromUtf8(c.LowerBound));
    }
    EXPECT_FALSE(DmdataIntensity("不明"));
    EXPECT_FALSE(DmdataIntensity("over"));
    EXPECT_FALSE(P2pquakeIntensity(-1));
    EXPECT_FALSE(P2pquakeIntensity(99));
    EXPECT_FALSE(P2pquakeIntensity(46));
}

TEST(IntensityScaleTest, MaximumIntensityText)
{
    EXPECT_EQ(MaxIntensityText(5, 5, false), QStringLiteral("5弱"));
    EXPECT_EQ(MaxIntensityText(5, std::nullopt, true), QStringLiteral("5弱以上"));
    EXPECT_EQ(MaxIntensityText(5, 7, false), QStringLiteral("5弱～6弱"));
    EXPECT_EQ(MaxIntensityText(4, std::nullopt, false), QStringLiteral("4"));
    EXPECT_EQ(MaxIntensityText(std::nullopt, 9, false), QStringLiteral("不明"));
}

} // namespace
} // namespace tremlark::feed
