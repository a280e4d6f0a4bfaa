/*
 * Checks the area table in both directions, code to name and name to code, including an unknown
 * code, which gives an empty name.
 */
#include "AreaCodes.h"
#include "QStringPrinting.h"

#include <gtest/gtest.h>

namespace tremlark::feed {
namespace {

TEST(AreaCodesTest, TheCompiledTableHoldsTheAgencysSubAreas)
{
    EXPECT_EQ(AreaCodeCount(), 188);
    EXPECT_EQ(AreaNameOfCode(390), QStringLiteral("石川県能登"));
    EXPECT_EQ(AreaNameOfCode(350), QStringLiteral("東京都２３区"));
    EXPECT_EQ(AreaNameOfCode(999), QString());
}

TEST(AreaCodesTest, NamesAsTheProvidersWriteThem)
{
    struct TCase
    {
        const char* Name;
        std::optional<int> Code;
    };
    // Full-width and half-width 23 both give 350 and outer spaces are ignored, but an added 地方
    // gives nullopt, not the nearest area.
    const TCase cases[] = {
        {"石川県能登", 390},
        {"東京都２３区", 350},
        {"東京都23区", 350},
        {" 上川地方北部 ", 125},
        {"山梨県中・西部", 411},
        {"沖縄県西表島", 807},
        {"石川県能登地方", std::nullopt},
        {"", std::nullopt},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(AreaCodeOfName(QString::fromUtf8(c.Name)), c.Code) << c.Name;
}

} // namespace
} // namespace tremlark::feed
