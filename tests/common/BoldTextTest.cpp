/*
 * Checks the conversion of text to bold mathematical letters and digits in two layers: a code
 * point to UTF-16 units, then whole strings. The string tests compare code points, since each bold
 * character takes two units.
 */
#include "common/BoldText.h"

#include <QList>

#include <gtest/gtest.h>

namespace {

TEST(CodePointToText, GivesOneUnitOrASurrogatePair)
{
    struct Case
    {
        char32_t codePoint;
        std::u16string units;
    };
    // For 0x1D5D4, subtracting 0x10000 leaves 0xD5D4. Its upper bits, 0x35, give 0xD835 and its
    // lower ten, 0x1D4, give 0xDDD4. 0xFFFF and 0x10000 are the two sides of the switch to a pair.
    const Case cases[] = {
        {0x41, u"A"},
        {0xE9, u"\u00E9"},
        {0xFFFF, std::u16string(1, char16_t(0xFFFF))},
        {0x10000, {char16_t(0xD800), char16_t(0xDC00)}},
        {0x1D5D4, {char16_t(0xD835), char16_t(0xDDD4)}},
        {0x10FFFF, {char16_t(0xDBFF), char16_t(0xDFFF)}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CodePointToText(c.codePoint).toStdU16String(), c.units) << std::hex << uint32_t(c.codePoint);
}

TEST(ToBoldText, ConvertsLettersAndDigitsOnly)
{
    const QString bold = ToBoldText(QStringLiteral("Ab9 \u00E9"));
    // Three bold code points take six units; the blank and the accented letter follow unchanged.
    ASSERT_EQ(bold.size(), 8);
    // The offset within a range is kept: b is one past 0x1D5EE, and 9 is nine past 0x1D7EC.
    EXPECT_EQ(bold.left(6).toUcs4(), (QList<uint>{0x1D5D4, 0x1D5EF, 0x1D7F5}));
    EXPECT_EQ(bold.mid(6), QStringLiteral(" \u00E9"));
    EXPECT_EQ(ToBoldText(bold), bold);
}

TEST(ToBoldText, CoversTheEdgesOfEachRange)
{
    EXPECT_EQ(ToBoldText(QStringLiteral("0Z")).toUcs4(), (QList<uint>{0x1D7EC, 0x1D5ED}));
    EXPECT_EQ(ToBoldText(QStringLiteral("az")).toUcs4(), (QList<uint>{0x1D5EE, 0x1D607}));
    // Neighbours of the ranges and full-width letters stay as they are.
    const QString untouched = QStringLiteral("/:@[`{\uFF21");
    // The six ASCII signs sit directly before and after the digits, capitals and small letters, so
    // a bound that is off by one shows here.
    EXPECT_EQ(ToBoldText(untouched), untouched);
}

TEST(ToBoldText, IsStableWhenAppliedTwiceAndKeepsEmptyText)
{
    const QString once = ToBoldText(QStringLiteral("Twitter / X API v2 test"));
    EXPECT_NE(once, QStringLiteral("Twitter / X API v2 test"));
    EXPECT_EQ(ToBoldText(once), once);
    EXPECT_TRUE(ToBoldText(QString()).isEmpty());
}

} // namespace
