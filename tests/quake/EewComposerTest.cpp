#include "QuakeTestSupport.h"
#include "RecordField.h"

#include "quake/EewComposer.h"
#include "quake/TweetLengthEstimate.h"

using namespace tremlark;
using quaketest::Local;
using quaketest::QuakeTest;
using quaketest::WithField;

namespace {

const QString MapsTemplate = QStringLiteral("https://maps.example/maps?t=k&ll=36.0,136.0&q=LatLon&z=5");

class EewComposerTest : public QuakeTest
{
protected:
    TItemValueList ListOf(const QString& record, int areaCode = DefaultAreaCode)
    {
        TItemValueList list;
        MakeList(record, list, TComposeContext{areaCode, MapsTemplate});
        return list;
    }
    QString Image(const QString& number) const { return Folder() + QStringLiteral("/UpImages/Img") + number + ".png"; }
};

TEST_F(EewComposerTest, SampleRecordWithDefaultTemplateRendersTheKnownTweet)
{
    SetNow(Local(2024, 3, 1, 9, 5, 3));
    const TRenderedTweet tweet = ComposeEew(ListOf(SampleEewRecord()), LoadTemplate(DefaultEewBody()));
    EXPECT_EQ(tweet.Text, QStringLiteral("[緊急地震速報]09:05:03現在\r\n"
                                         "第7報(終)　3地域に警報\r\n"
                                         "発生：22:49:02\r\n"
                                         "震源：福島県沖　37.30N 141.20E　60km\r\n"
                                         "規模：M5.1　最大3\r\n"
                                         "予想：1.8　到達　-"));
    EXPECT_EQ(tweet.ImagePath, Image(QStringLiteral("0001")));
    EXPECT_TRUE(ErrorLogLines().isEmpty());
}

TEST_F(EewComposerTest, SampleRecordGivesEveryLineInOrder)
{
    // Eight seconds after the origin: P at 80.5 s rounds to 80 (halves to even), S at 153.2 s to 153.
    SetNow(Local(2014, 4, 13, 22, 49, 10));
    const QStringList expected{
        QStringLiteral("ToolType=0"),
        QStringLiteral("地震 ID=20140413181612"),
        QStringLiteral("報番号=第7報"),
        QStringLiteral("最終報=(終)"),
        QStringLiteral("発表時刻=18:17:02"),
        QStringLiteral("受信時刻=22:48:02"),
        QStringLiteral("地震発生時刻=22:49:02"),
        QStringLiteral("震央地名=福島県沖"),
        QStringLiteral("震央コード=289"),
        QStringLiteral("震源の緯度・経度=37.30N 141.20E"),
        QStringLiteral("マグニチュード=5.1"),
        QStringLiteral("震源の深さ=60km"),
        QStringLiteral("現在地の予想震度=1.8"),
        QStringLiteral("最大震度=3"),
        QStringLiteral("P波の猶予時間=P波到達まで72秒"),
        QStringLiteral("S波の猶予時間=あと145秒"),
        QStringLiteral("精度=グリッドサーチ法（高）"),
        QStringLiteral("現在地の警報=-"),
        QStringLiteral("計算結果=正常"),
        QStringLiteral("現在日時=2014/04/13 22:49:10"),
        QStringLiteral("現在時間=22:49:10"),
        QStringLiteral("震源地図URL=https://maps.example/maps?t=k&ll=36.0,136.0&q=37.30,141.20&z=5"),
        QStringLiteral("メイン画像URL=") + Image(QStringLiteral("0001")),
        QStringLiteral("<半角空白>= "),
        QStringLiteral("<全角空白>=　"),
        QStringLiteral("<カンマ>=,"),
        QStringLiteral("<改行>=\r\n"),
        QStringLiteral("警報地域の数=3地域に警報"),
        QStringLiteral("EEW確度=98%"),
    };
    EXPECT_EQ(ListOf(SampleEewRecord()).Lines(), expected);
}

TEST_F(EewComposerTest, FieldEdgeCases)
{
    SetNow(Local(2014, 4, 13, 22, 49, 2)); // the sample's origin time
    struct Case
    {
        int position;
        QString field;
        QString item;
        QString expected;
    };
    const Case cases[] = {
        {3, QString(), QStringLiteral("最終報"), QStringLiteral("(終)")},
        {3, QStringLiteral("0"), QStringLiteral("最終報"), QString()},
        {3, QStringLiteral("00"), QStringLiteral("最終報"), QStringLiteral("(終)")},
        {11, QString(), QStringLiteral("震源の深さ"), QStringLiteral("km")},
        {2, QString(), QStringLiteral("報番号"), QStringLiteral("第報")},
        {4, QStringLiteral("2014041318170"), QStringLiteral("発表時刻"), QStringLiteral("00:00:00")},
        {5, QStringLiteral("20140413256000"), QStringLiteral("受信時刻"), QStringLiteral("00:00:00")},
        {16, QStringLiteral("4"), QStringLiteral("精度"), QStringLiteral("レベル法（低）")},
        {16, QStringLiteral("2"), QStringLiteral("精度"), QStringLiteral("警報")},
        {17, QStringLiteral("350100"), QStringLiteral("現在地の警報"), QStringLiteral("警報")},
        {17, QStringLiteral("350100"), QStringLiteral("警報地域の数"), QStringLiteral("2地域に警報")},
        {17, QStringLiteral("10035"), QStringLiteral("現在地の警報"), QStringLiteral("-")},
        {17, QStringLiteral("10035"), QStringLiteral("警報地域の数"), QStringLiteral("1地域に警報")},
        {17, QStringLiteral("35"), QStringLiteral("警報地域の数"), QStringLiteral("予報")},
        {17, QString(), QStringLiteral("現在地の警報"), QStringLiteral("-")},
        {14, QStringLiteral("600"), QStringLiteral("P波の猶予時間"), QStringLiteral("P波到達まで10000秒")},
        {14, QStringLiteral("-1"), QStringLiteral("P波の猶予時間"), QStringLiteral("P波到達まで10000秒")},
        {14, QStringLiteral("599.4"), QStringLiteral("P波の猶予時間"), QStringLiteral("P波到達まで599秒")},
        {14, QStringLiteral("0"), QStringLiteral("P波の猶予時間"), QStringLiteral("P波到達")},
        {14, QStringLiteral("x"), QStringLiteral("P波の猶予時間"), QString()},
        {14, QStringLiteral("nan"), QStringLiteral("P波の猶予時間"), QString()},
        {14, QString(), QStringLiteral("P波の猶予時間"), QString()},
        {6, QString(), QStringLiteral("P波の猶予時間"), QString()},
        {6, QString(), QStringLiteral("S波の猶予時間"), QString()},
        {6, QStringLiteral("20140413224900"), QStringLiteral("S波の猶予時間"), QStringLiteral("あと151秒")},
        {15, QStringLiteral("600"), QStringLiteral("S波の猶予時間"), QStringLiteral("あと10000秒")},
        {15, QStringLiteral("0.4"), QStringLiteral("S波の猶予時間"), QStringLiteral("到達")},
        {6, QStringLiteral("20140413224000"), QStringLiteral("S波の猶予時間"), QStringLiteral("到達")},
        {9, QStringLiteral("35.0 139.0"), QStringLiteral("震源地図URL"),
         QStringLiteral("https://maps.example/maps?t=k&ll=36.0,136.0&q=35.0,139.0&z=5")},
        {9, QStringLiteral("位置:35.0n 139.0e"), QStringLiteral("震源地図URL"),
         QStringLiteral("https://maps.example/maps?t=k&ll=36.0,136.0&q=35.0,139.0&z=5")},
        {9, QStringLiteral("35&z=1#x 139"), QStringLiteral("震源地図URL"),
         QStringLiteral("https://maps.example/maps?t=k&ll=36.0,136.0&q=35%26z%3D1%23x,139&z=5")},
        {9, QString(), QStringLiteral("震源地図URL"), QString()},
        {20, QStringLiteral("0"), QStringLiteral("EEW確度"), QStringLiteral("-")},
        {20, QStringLiteral("x"), QStringLiteral("EEW確度"), QStringLiteral("-")},
        {20, QString(), QStringLiteral("EEW確度"), QStringLiteral("-")},
        {20, QStringLiteral("098"), QStringLiteral("EEW確度"), QStringLiteral("98%")},
        {19, QString(), QStringLiteral("メイン画像URL"), QString()},
        {19, QStringLiteral("12"), QStringLiteral("メイン画像URL"), Image(QStringLiteral("12"))},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ListOf(WithField(SampleEewRecord(), c.position, c.field)).Value(c.item), c.expected)
            << "field " << c.position << " = " << c.field.toStdString() << ", item " << c.item.toStdString();
    }
}

TEST_F(EewComposerTest, AccuracyOutsideZeroToFourLeavesTheLineOut)
{
    for (const QString& field : {QStringLiteral("5"), QStringLiteral("x"), QStringLiteral("-1"), QString()}) {
        const TItemValueList list = ListOf(WithField(SampleEewRecord(), 16, field));
        EXPECT_FALSE(list.Contains(QStringLiteral("精度"))) << field.toStdString();
        EXPECT_EQ(list.Count(), 28);
        EXPECT_EQ(RenderTemplate(QString(), {QStringLiteral("精度")}, list).Text, QString());
    }
}

TEST_F(EewComposerTest, CalculationOtherThanNormalTurnsGraceAndIntensityIntoDashes)
{
    SetNow(Local(2014, 4, 13, 22, 49, 2));
    for (const QString& status : {QStringLiteral("異常"), QString()}) {
        const TItemValueList list = ListOf(WithField(SampleEewRecord(), 18, status));
        EXPECT_EQ(list.Value(QStringLiteral("P波の猶予時間")), QStringLiteral("-"));
        EXPECT_EQ(list.Value(QStringLiteral("S波の猶予時間")), QStringLiteral("-"));
        EXPECT_EQ(list.Value(QStringLiteral("現在地の予想震度")), QStringLiteral("-"));
        EXPECT_EQ(list.Lines().indexOf(QStringLiteral("P波の猶予時間=-")), 14);
    }
    EXPECT_EQ(ListOf(WithField(SampleEewRecord(), 18, QStringLiteral("計算正常終了")))
                  .Value(QStringLiteral("現在地の予想震度")),
              QStringLiteral("1.8"));
}

TEST_F(EewComposerTest, WarnedAreaMatchesTheCurrentAreaCode)
{
    EXPECT_EQ(ListOf(SampleEewRecord(), 350).Value(QStringLiteral("現在地の警報")), QStringLiteral("-"));
    EXPECT_EQ(ListOf(SampleEewRecord(), 456).Value(QStringLiteral("現在地の警報")), QStringLiteral("警報"));
    const std::tuple<QString, int, bool> cases[] = {
        {QStringLiteral("123456789"), 789, true},
        {QStringLiteral("123456789"), 12, false},
        {QStringLiteral("0121"), 12, false},
        {QStringLiteral("1001"), 1, true},
        {QString(), 0, false},
        {QStringLiteral("000"), 0, false},
    };
    for (const auto& [areas, code, expected] : cases)
        EXPECT_EQ(KeihoExists(areas, code), expected) << areas.toStdString() << " " << code;
}

TEST_F(EewComposerTest, UnsafeImageNumberGivesNoImageAndOneErrorLine)
{
    const QString numbers[] = {QStringLiteral("../x"), QStringLiteral(".."),    QStringLiteral("a/b"),
                               QStringLiteral("a\\b"), QStringLiteral("C:x"),   QStringLiteral("1\r\n2"),
                               QStringLiteral("1\t"),  QStringLiteral("\u0085")};
    int expectedLines = 0;
    for (const QString& number : numbers) {
        const TItemValueList list = ListOf(WithField(SampleEewRecord(), 19, number));
        EXPECT_EQ(list.Value(QStringLiteral("メイン画像URL")), QString()) << number.toStdString();
        const TRenderedTweet tweet = ComposeEew(list, LoadTemplate(DefaultEewBody()));
        EXPECT_TRUE(tweet.ImagePath.isEmpty());
        EXPECT_FALSE(tweet.Text.isEmpty());
        const QStringList lines = ErrorLogLines();
        ASSERT_EQ(lines.size(), ++expectedLines) << number.toStdString();
        EXPECT_TRUE(lines.last().startsWith(QStringLiteral("2024/03/01 09:05:03-TOptionsForm.MakeList:")));
    }
}

TEST_F(EewComposerTest, GraceSecondsCountFromNowToTheRoundedArrival)
{
    const QDateTime origin = Local(2024, 3, 1, 9, 0, 0);
    struct Case
    {
        QDateTime now;
        double seconds;
        int expected;
    };
    const Case cases[] = {
        {Local(2024, 3, 1, 9, 0, 0), 10.0, 10},     {Local(2024, 3, 1, 9, 0, 0, 300), 10.0, 9},
        {Local(2024, 3, 1, 9, 0, 0), 10.5, 10},     {Local(2024, 3, 1, 9, 0, 0), 11.5, 12},
        {Local(2024, 3, 1, 9, 0, 10), 10.0, 0},     {Local(2024, 3, 1, 9, 0, 10, 1), 10.0, -1},
        {Local(2024, 3, 1, 8, 59, 0), 599.99, 660}, {Local(2024, 3, 1, 9, 0, 0), 600.0, 10000},
        {Local(2024, 3, 1, 9, 0, 0), -0.01, 10000}, {Local(2024, 3, 1, 9, 0, 0), 0.0, 0},
    };
    for (const Case& c : cases) {
        SetNow(c.now);
        EXPECT_EQ(GetYuyoSec(origin, c.seconds), c.expected)
            << c.now.toString(Qt::ISODateWithMs).toStdString() << " + " << c.seconds;
    }
}

TEST_F(EewComposerTest, MapLatLonRewritesThePosition)
{
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("37.30N 141.20E"), QStringLiteral("37.30,141.20")},
        {QStringLiteral("35.0 139.0"), QStringLiteral("35.0,139.0")},
        {QStringLiteral("位置:35.0N 139.0E"), QStringLiteral("35.0,139.0")},
        {QString(), QString()},
    };
    for (const auto& [position, expected] : cases)
        EXPECT_EQ(MapLatLon(position), expected);
    EXPECT_TRUE(DefaultGoogleMapsURL().startsWith(QStringLiteral("https://")));
    EXPECT_TRUE(DefaultGoogleMapsURL().endsWith(QStringLiteral("/maps?t=k&ll=36.0,136.0&q=LatLon&z=5")));
}

TEST_F(EewComposerTest, ReportKindPrefixAndCancellation)
{
    const QStringList eewTemplate = LoadTemplate(DefaultEewBody());
    const std::pair<QString, QString> prefixes[] = {
        {QStringLiteral("0"), QString()},
        {QStringLiteral("1"), QStringLiteral("【訓練】")},
        {QStringLiteral("2"), QStringLiteral("【テスト】")},
        {QStringLiteral("4"), QString()},
        {QStringLiteral("9"), QString()},
        {QStringLiteral("x"), QString()},
    };
    for (const auto& [kind, prefix] : prefixes) {
        const TRenderedTweet tweet = ComposeEew(ListOf(WithField(SampleEewRecord(), 0, kind)), eewTemplate);
        EXPECT_TRUE(tweet.Text.startsWith(prefix + QStringLiteral("[緊急地震速報]"))) << kind.toStdString();
        EXPECT_FALSE(tweet.ImagePath.isEmpty());
    }
    const TRenderedTweet cancelled =
        ComposeEew(ListOf(WithField(SampleEewRecord(), 0, QStringLiteral("3"))), eewTemplate);
    EXPECT_EQ(cancelled.Text, QStringLiteral("【キャンセル】"));
    EXPECT_TRUE(cancelled.ImagePath.isEmpty());
}

TEST_F(EewComposerTest, BrokenRecordsStillGiveAFullList)
{
    const QString records[] = {QString(), QStringLiteral("0"), QStringLiteral(",,,,,,,,,,,,,,,,,,,,,,,,,"),
                               QStringLiteral("0,a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p,q,r,s,t,u,v,w"),
                               QString(100000, u'9')};
    for (const QString& record : records) {
        const TItemValueList list = ListOf(record);
        EXPECT_EQ(list.Count(), 28) << record.left(30).toStdString();
        EXPECT_EQ(list.Value(QStringLiteral("警報地域の数")), QStringLiteral("予報"));
        EXPECT_EQ(list.Value(QStringLiteral("現在地の予想震度")), QStringLiteral("-"));
    }
}

TEST(TweetTemplateTest, RenderingWalksTheItems)
{
    TItemValueList list;
    list.Add(QStringLiteral("震央地名"), QStringLiteral("福島県沖"));
    list.Add(QStringLiteral("メイン画像URL"), QStringLiteral("/app/UpImages/Img1.png"));
    list.Add(QStringLiteral("URL"), QStringLiteral("https://x.example/?a=b"));
    struct Case
    {
        QStringList items;
        QString text;
        QString image;
    };
    const Case cases[] = {
        {{QStringLiteral("[[EEW]]"), QStringLiteral("震央地名")}, QStringLiteral("[EEW]福島県沖"), QString()},
        {{QStringLiteral("[a]"), QStringLiteral("[b]"), QStringLiteral("[a]")}, QStringLiteral("aba"), QString()},
        {{QStringLiteral("メイン画像URL"), QStringLiteral("[x]")},
         QStringLiteral("x"),
         QStringLiteral("/app/UpImages/Img1.png")},
        {{QStringLiteral("[a"), QStringLiteral("b]"), QStringLiteral("["), QStringLiteral("不明")},
         QString(),
         QString()},
        {{QStringLiteral("URL")}, QStringLiteral("https://x.example/?a=b"), QString()},
        {{}, QString(), QString()},
    };
    for (const Case& c : cases) {
        const TRenderedTweet tweet = RenderTemplate(QStringLiteral("P"), c.items, list);
        EXPECT_EQ(tweet.Text, QStringLiteral("P") + c.text) << c.items.join(u',').toStdString();
        EXPECT_EQ(tweet.ImagePath, c.image);
    }
}

TEST(TweetTemplateTest, LoadingAndStoring)
{
    const QString number = QStringLiteral("報番号");
    EXPECT_EQ(LoadTemplate(QStringLiteral("現在時間,[現在],")),
              (QStringList{number, QStringLiteral("現在時間"), QStringLiteral("[現在]")}));
    EXPECT_EQ(LoadTemplate(QStringLiteral("a,報番号,b,")),
              (QStringList{QStringLiteral("a"), number, QStringLiteral("b")}));
    EXPECT_EQ(LoadTemplate(QStringLiteral("報番号,a,,b,")),
              (QStringList{number, QStringLiteral("a"), QString(), QStringLiteral("b")}));
    EXPECT_EQ(LoadTemplate(QString()), QStringList{number});
    EXPECT_EQ(LoadTemplate(QStringLiteral("報番号,a")), (QStringList{number, QStringLiteral("a")}));

    for (const QString& stored : {DefaultEewBody(), DefaultKmmBody()}) {
        EXPECT_EQ(StoreTemplate(LoadTemplate(stored)), stored);
        EXPECT_EQ(LoadTemplate(stored).first(), QStringLiteral("[[%1]]").arg(stored.mid(2, stored.indexOf(u']') - 2)));
    }
    // A literal holding a comma comes back as two items that render nothing.
    const QStringList reloaded = LoadTemplate(StoreTemplate({number, QStringLiteral("[a,b]")}));
    EXPECT_EQ(reloaded, (QStringList{number, QStringLiteral("[a"), QStringLiteral("b]")}));
    EXPECT_EQ(RenderTemplate(QString(), reloaded.mid(1), TItemValueList()).Text, QString());
}

TEST(TweetLengthTest, EstimatesOfTheDefaultTemplatesAndEdits)
{
    const TItemValueList counts = MakeCountBase();
    EXPECT_EQ(counts.Count(), 29);
    QStringList eew = LoadTemplate(DefaultEewBody());
    EXPECT_EQ(CountTweetChar(eew, counts), QStringLiteral("文字数: 133 /140"));
    eew << QStringLiteral("[abc]");
    EXPECT_EQ(EstimateTweetLength(eew, counts), 136);
    eew << QStringLiteral("<改行>");
    EXPECT_EQ(EstimateTweetLength(eew, counts), 137);

    const TItemValueList kmmCounts = MakeCountBaseKMM();
    EXPECT_EQ(kmmCounts.Count(), 13);
    EXPECT_EQ(CountTweetChar2(LoadTemplate(DefaultKmmBody()), kmmCounts), QStringLiteral("文字数: 131 /140"));

    // Unknown names and values that are no integers count 0; a lone "[" renders nothing and counts 0.
    const TItemValueList odd(QStringList{QStringLiteral("a=x"), QStringLiteral("b=5")});
    EXPECT_EQ(EstimateTweetLength({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("["),
                                   QStringLiteral("[]")},
                                  odd),
              5);
}

} // namespace
