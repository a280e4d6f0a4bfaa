/*
 * Checks the two texts behind the video page: the page itself, made by putting a file address into
 * a template, and the caption, made from a "length_width_height" string. The address cases cover
 * characters that could end the attribute or change the address; the caption cases cover malformed
 * input and number formats that follow the default locale.
 */
#include "demo/VideoPage.h"

#include <gtest/gtest.h>

#include <QLocale>

using namespace quillbench;

namespace {

// The lower-case word at the end must survive, which shows that the placeholder is matched by
// case.
const QString Template = QStringLiteral("<source src=\"VIDEOFILENAME\" type=\"video/mp4\">VIDEOFILENAME videofilename");

TEST(VideoPageTest, PathsBecomeFileAddressesThatCannotLeaveTheAttribute)
{
    const struct
    {
        QString Path;
        QString Address;
    } cases[] = {
        {QStringLiteral("/home/u/clip.mp4"), QStringLiteral("file:///home/u/clip.mp4")},
        {QStringLiteral("/home/u/my clip \u00E9\u30D3.mp4"), QStringLiteral("file:///home/u/my clip \u00E9\u30D3.mp4")},
        {QStringLiteral("C:\\Users\\u\\clip.mp4"), QStringLiteral("file://C:\\Users\\u\\clip.mp4")},
        {QStringLiteral("/v/a\"><script>alert(1)</script>.mp4"),
         QStringLiteral("file:///v/a%22%3E%3Cscript%3Ealert(1)%3C/script%3E.mp4")},
        {QStringLiteral("/v/it's & 100% #1?.mp4"), QStringLiteral("file:///v/it%27s %26 100%25 %231%3F.mp4")},
        {QStringLiteral("/v/line\nbreak.mp4"), QStringLiteral("file:///v/line%0Abreak.mp4")},
    };
    // Both placeholders get the same escaped address: quotes, angle brackets, &, %, # and ? become
    // percent codes, while blanks, backslashes and non-ASCII letters stay.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Path.toStdString());
        EXPECT_EQ(VideoPageText(Template, c.Path), QStringLiteral("<source src=\"") + c.Address +
                                                       QStringLiteral("\" type=\"video/mp4\">") + c.Address +
                                                       QStringLiteral(" videofilename"));
    }
}

TEST(VideoPageTest, MetaDataTextNeedsExactlyThreeParts)
{
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(VideoMetaDataText(QStringLiteral("12.345678_1280_720")), QStringLiteral("Len=12.3s, W=1280, H=720"));
    EXPECT_EQ(VideoMetaDataText(QStringLiteral("NaN_0_0")), QStringLiteral("Len=NaNs, W=0, H=0"));
    EXPECT_EQ(VideoMetaDataText(QStringLiteral("Infinity_0_0")), QStringLiteral("Len=Infinitys, W=0, H=0"));
    EXPECT_EQ(VideoMetaDataText(QStringLiteral("1.5_1_2_3")), std::nullopt);
    EXPECT_EQ(VideoMetaDataText(QStringLiteral("1.5_1")), std::nullopt);
    EXPECT_EQ(VideoMetaDataText(QString()), std::nullopt);

    // The default locale is process-wide, so it is set back below; under German the comma is the
    // decimal sign, and "2,25" rounds to "2,3".
    QLocale::setDefault(QLocale(QLocale::German));
    EXPECT_EQ(FormatSeconds(QStringLiteral("2,25")), QStringLiteral("2,3"));
    EXPECT_EQ(FormatSeconds(QStringLiteral("abc")), QStringLiteral("abc"));
    QLocale::setDefault(QLocale::c());
}

} // namespace
