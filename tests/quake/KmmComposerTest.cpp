/*
 * Checks how a comma-separated detection record becomes a list of named values and then a tweet.
 * ListOf passes a record to MakeKMMList, and the tests read the resulting list by name, as whole
 * lines or through the default template. The prefecture text is also tested alone, and single
 * fields are replaced in the sample record to reach the edge cases. The fixture's fixed clock and
 * folder make times and image paths predictable.
 */
#include "QuakeTestSupport.h"
#include "RecordField.h"

#include "quake/KmmComposer.h"
#include "quake/TweetTemplate.h"

using namespace tremlark;
using quaketest::Local;
using quaketest::QuakeTest;
using quaketest::WithField;

namespace {

class KmmComposerTest : public QuakeTest
{
protected:
    static TItemValueList ListOf(const QString& record)
    {
        TItemValueList list;
        MakeKMMList(record, list);
        return list;
    }
};

TEST_F(KmmComposerTest, SampleRecordWithDefaultTemplateRendersTheKnownTweet)
{
    // Two times meet in the text: 09:05:03 comes from this clock, 21:05:48 from the record.
    SetNow(Local(2024, 3, 1, 9, 5, 3));
    const TRenderedTweet tweet = RenderTemplate(QString(), LoadTemplate(DefaultKmmBody()), ListOf(SampleKmmRecord()));
    EXPECT_EQ(tweet.Text, QStringLiteral("[強震モニタ監視]09:05:03現在\r\n"
                                         "第1報　検出：21:05:48\r\n"
                                         "推定震度：2.5\r\n"
                                         "7都道府県で検出\r\n"
                                         "宮城県 325gal,岩手県 154gal,福島県 83.0gal,茨城県 3.0gal…"));
    EXPECT_EQ(tweet.ImagePath, Folder() + QStringLiteral("/UpImages/Img0001.png"));
}

TEST_F(KmmComposerTest, SampleRecordGivesThirteenLinesInOrder)
{
    // The order matters, since whole lists are compared. The last four names are placeholders
    // whose values are the literal half-width space, full-width space, comma and line break.
    const QStringList expected{
        QStringLiteral("ToolType=5"),
        QStringLiteral("現在日時=2024/03/01 09:05:03"),
        QStringLiteral("現在時間=09:05:03"),
        QStringLiteral("検出時刻=21:05:48"),
        QStringLiteral("報番号=第1報"),
        QStringLiteral("推定震度=2.5"),
        QStringLiteral("検出都道府県の数=7"),
        QStringLiteral("検出都道府県リスト=宮城県 325gal,岩手県 154gal,福島県 83.0gal,茨城県 3.0gal…"),
        QStringLiteral("メイン画像URL=") + Folder() + QStringLiteral("/UpImages/Img0001.png"),
        QStringLiteral("<半角空白>= "),
        QStringLiteral("<全角空白>=　"),
        QStringLiteral("<カンマ>=,"),
        QStringLiteral("<改行>=\r\n")};
    EXPECT_EQ(ListOf(SampleKmmRecord()).Lines(), expected);
}

TEST(PrefListTextTest, GroupsOfSixCharacters)
{
    // Each group is a two-character area code and a four-character value: 220325 gives code 22 and
    // 325gal, 250083 gives code 25 and 83.0gal. Values below 100 show one decimal, larger ones
    // none. At most four groups are shown, and anything after them, even the two characters 99,
    // becomes an ellipsis. Fewer than six characters give no text. An unknown code leaves the name
    // empty but keeps its value, a value that is no number becomes a dash without a unit, and
    // repeated areas stay.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("220325210154250083300003220325"),
         QStringLiteral("宮城県 325gal,岩手県 154gal,福島県 83.0gal,茨城県 3.0gal…")},
        {QStringLiteral("220325210154250083300003"),
         QStringLiteral("宮城県 325gal,岩手県 154gal,福島県 83.0gal,茨城県 3.0gal")},
        {QStringLiteral("22032521015425008330000322032599"),
         QStringLiteral("宮城県 325gal,岩手県 154gal,福島県 83.0gal,茨城県 3.0gal…")},
        {QStringLiteral("22032"), QString()},
        {QString(), QString()},
        {QStringLiteral("990100"), QStringLiteral(" 100gal")},
        {QStringLiteral("100100"), QStringLiteral("道央 100gal")},
        {QStringLiteral("910099"), QStringLiteral("相模湾 99.0gal")},
        {QStringLiteral("80abcd"), QStringLiteral("沖縄県 -")},
        {QStringLiteral("3599.5"), QStringLiteral("東京都 99.5gal")},
        {QStringLiteral("35100."), QStringLiteral("東京都 100gal")},
        {QStringLiteral("35100.5"), QStringLiteral("東京都 100gal")},
        {QStringLiteral("35-001"), QStringLiteral("東京都 -1.0gal")},
        {QStringLiteral("220325220325"), QStringLiteral("宮城県 325gal,宮城県 325gal")},
        {QStringLiteral("2=0001"), QStringLiteral(" 1.0gal")},
    };
    for (const auto& [field, expected] : cases)
        EXPECT_EQ(MakePrefListText(field), expected) << field.toStdString();
    EXPECT_EQ(PrefList().Count(), 51);
    EXPECT_EQ(PrefList().Value(QStringLiteral("77")), QStringLiteral("鹿児島県"));
}

TEST_F(KmmComposerTest, FieldEdgeCases)
{
    struct Case
    {
        int position;
        QString field;
        QString item;
        QString expected;
    };
    // The count is read as a number, so 07 shows as 7 and an empty field as 0. A time with 13
    // digits instead of 14, or with hour 25, falls back to 00:00:00. The intensity passes through
    // unchecked, and an image name that climbs out of its folder gives an empty value.
    const Case cases[] = {
        {4, QStringLiteral("07"), QStringLiteral("検出都道府県の数"), QStringLiteral("7")},
        {4, QStringLiteral("0"), QStringLiteral("検出都道府県の数"), QStringLiteral("0")},
        {4, QString(), QStringLiteral("検出都道府県の数"), QStringLiteral("0")},
        {4, QStringLiteral("12"), QStringLiteral("検出都道府県の数"), QStringLiteral("12")},
        {1, QStringLiteral("2014041721054"), QStringLiteral("検出時刻"), QStringLiteral("00:00:00")},
        {1, QStringLiteral("20140417250548"), QStringLiteral("検出時刻"), QStringLiteral("00:00:00")},
        {2, QString(), QStringLiteral("報番号"), QStringLiteral("第報")},
        {3, QStringLiteral("x"), QStringLiteral("推定震度"), QStringLiteral("x")},
        {6, QString(), QStringLiteral("メイン画像URL"), QString()},
        {6, QStringLiteral("../../etc/passwd"), QStringLiteral("メイン画像URL"), QString()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ListOf(WithField(SampleKmmRecord(), c.position, c.field)).Value(c.item), c.expected)
            << "field " << c.position << " = " << c.field.toStdString();
    }
    // All ten cases together may write just one log line; its time is the fixture's default clock,
    // as no test step sets another.
    ASSERT_EQ(ErrorLogLines().size(), 1);
    EXPECT_TRUE(ErrorLogLines().first().startsWith(QStringLiteral("2024/03/01 09:05:03-TOptionsForm.MakeKMMList:")));
}

TEST_F(KmmComposerTest, BrokenRecordsStillGiveAllLines)
{
    // No fields, one field, eleven empty fields and 50001 empty fields must all give the full set
    // of names.
    for (const QString& record : {QString(), QStringLiteral("5"), QStringLiteral(",,,,,,,,,,"), QString(50000, u',')}) {
        const TItemValueList list = ListOf(record);
        EXPECT_EQ(list.Count(), 13);
        EXPECT_EQ(list.Value(QStringLiteral("検出時刻")), QStringLiteral("00:00:00"));
    }
}

} // namespace
