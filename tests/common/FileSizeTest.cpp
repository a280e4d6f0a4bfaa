/*
 * Checks the text made from a byte count: unit, rounding to one decimal and the separator of the
 * default locale.
 */
#include "common/FileSize.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace {

class FileSizeTest : public ::testing::Test
{
protected:
    // The default locale belongs to the whole process, so it is set before and restored after each
    // test.
    void SetUp() override { QLocale::setDefault(QLocale::c()); }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }
};

TEST_F(FileSizeTest, WritesKilobytesBelowOneMegabyteAndMegabytesFromThere)
{
    // The unit follows the byte count, not the rounded figure: 1048575 bytes are 1023.999 KB,
    // which rounds to 1024.0KB and stays in kilobytes.
    const std::pair<int64_t, const char*> cases[] = {
        {0, "0.0KB"},
        {2048, "2.0KB"},
        {1048575, "1024.0KB"},
        {1048576, "1.0MB"},
        {5500000, "5.2MB"},
        {1536, "1.5KB"},
        {104857600, "100.0MB"},
        // Seven significant digits at most: the last megabyte digits round away.
        {int64_t(12345678) * 1048576 + 900000, "12345680.0MB"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(FormatFileSize(bytes).toStdString(), text) << bytes;
}

TEST_F(FileSizeTest, UsesTheLocaleDecimalSeparatorWithoutGrouping)
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(FormatFileSize(2048).toStdString(), "2,0KB");
    // German groups thousands with a dot, so 1.024,0KB would show that grouping was left on.
    EXPECT_EQ(FormatFileSize(1048575).toStdString(), "1024,0KB");
}

} // namespace
