// Lines the readers make go through the program's own composition, as the receiver's records do.
#include "DmdataFrameBuilder.h"
#include "QuakeTestSupport.h"
#include "quake/EewComposer.h"
#include "quake/feed/DmdataFrame.h"
#include "quake/feed/P2pquakeMessage.h"

#include <gtest/gtest.h>

namespace tremlark::feed {
namespace {

using feedtest::NotoBodies;
using feedtest::TTelegram;

// Joins reader and composer: a line made from a frame or message goes through MakeList and
// ComposeEew, and the finished text is compared. A change of field order on one side alone would
// show here.
class FeedRecordRenderTest : public quaketest::QuakeTest
{
protected:
    // The area code has to be the one the line was read for, because the line holds that
    // sub-area's intensity and arrival. LatLon in the address is a placeholder that the
    // epicentre's coordinates replace.
    TItemValueList ListOf(const QString& line, int areaCode)
    {
        TItemValueList list;
        MakeList(line, list, TComposeContext{areaCode, QStringLiteral("https://maps.example/?q=LatLon")});
        return list;
    }

    // Gives an empty line when the reader makes no report, so a failed reading shows up in the
    // text comparison of the calling test.
    static QString DmdataLine(std::size_t body, int serial, int areaCode,
                              const QString& infoType = QStringLiteral("発表"))
    {
        TTelegram telegram;
        telegram.Body = NotoBodies().at(body);
        telegram.EventId = QStringLiteral("20240101161010");
        telegram.Serial = serial;
        telegram.InfoType = infoType;
        telegram.ReportDateTime = QStringLiteral("2024-01-01T16:10:15+09:00");
        const TDmdataFrame frame = ReadDmdataFrame(feedtest::DmdataDataFrame(telegram), TFeedReaderOptions{areaCode});
        return frame.Report ? frame.Report->Line : QString();
    }
};

// The clock is set before the line is made, since the reader takes the received time from it and
// the text opens with it. Field 15 of the line is 0 here, which the text shows as 到達.
TEST_F(FeedRecordRenderTest, ANotoWarningRendersWithTheDefaultTemplate)
{
    SetNow(quaketest::Local(2024, 1, 1, 16, 10, 16));
    const TItemValueList list = ListOf(DmdataLine(0, 3, 390), 390);
    EXPECT_EQ(list.Value(QStringLiteral("報番号")), QStringLiteral("第3報"));
    EXPECT_EQ(list.Value(QStringLiteral("現在地の警報")), QStringLiteral("警報"));
    EXPECT_EQ(list.Value(QStringLiteral("警報地域の数")), QStringLiteral("1地域に警報"));
    EXPECT_EQ(list.Value(QStringLiteral("精度")), QStringLiteral("グリッドサーチ法（高）"));
    // The record's 37.60N 137.30E loses its letters and gets a comma, as the map address needs.
    EXPECT_EQ(list.Value(QStringLiteral("震源地図URL")), QStringLiteral("https://maps.example/?q=37.60,137.30"));
    const TRenderedTweet tweet = ComposeEew(list, LoadTemplate(DefaultEewBody()));
    EXPECT_EQ(tweet.Text, QStringLiteral("[緊急地震速報]16:10:16現在\r\n"
                                         "第3報　1地域に警報\r\n"
                                         "発生：16:10:07\r\n"
                                         "震源：能登半島沖　37.60N 137.30E　10km\r\n"
                                         "規模：M5.7　最大5弱\r\n"
                                         "予想：4.5　到達　警報"));
    EXPECT_TRUE(tweet.ImagePath.isEmpty());
    EXPECT_TRUE(ErrorLogLines().isEmpty());
}

// Body 15 warns eleven sub-areas but has no forecast for 350, so the last line has only a dash
// after its blanks. The clock is 25 seconds past the report time, and the text shows the clock.
TEST_F(FeedRecordRenderTest, AWarningElsewhereLeavesThePlaceWithoutForecast)
{
    SetNow(quaketest::Local(2024, 1, 1, 16, 10, 40));
    const TItemValueList list = ListOf(DmdataLine(15, 9, 350), 350);
    const TRenderedTweet tweet = ComposeEew(list, LoadTemplate(DefaultEewBody()));
    EXPECT_EQ(tweet.Text, QStringLiteral("[緊急地震速報]16:10:40現在\r\n"
                                         "第9報　11地域に警報\r\n"
                                         "発生：16:10:08\r\n"
                                         "震源：石川県能登地方　37.50N 137.20E　10km\r\n"
                                         "規模：M6.6　最大7\r\n"
                                         "予想：　　-"));
    EXPECT_TRUE(ErrorLogLines().isEmpty());
}

// No clock is set, because the text of a cancellation contains no time. Serial and id do not
// appear in it either.
TEST_F(FeedRecordRenderTest, ACancellationIsThePrefixAlone)
{
    const TItemValueList list = ListOf(DmdataLine(33, 5, 350, QStringLiteral("取消")), 350);
    const TRenderedTweet tweet = ComposeEew(list, LoadTemplate(DefaultEewBody()));
    EXPECT_EQ(tweet.Text, QStringLiteral("【キャンセル】"));
    EXPECT_TRUE(tweet.ImagePath.isEmpty());
}

// This message names its areas and gives no code for them, so the reader has to match 上川地方北部 to
// 125 before it can find the intensity, the arrival and the warning. A scale of 45 becomes 4.5 in
// the forecast and 5弱 as the greatest class.
TEST_F(FeedRecordRenderTest, AP2pWarningRenders)
{
    SetNow(quaketest::Local(2022, 8, 11, 0, 53, 26));
    const QByteArray warning = R"({"id": "62f3d4a8", "code": 556, "time": "2022/08/11 00:53:25.012",
        "cancelled": false, "earthquake": {"condition": "", "originTime": "2022/08/11 00:53:00",
        "arrivalTime": "2022/08/11 00:53:10", "hypocenter": {"name": "宗谷地方北部", "latitude": 44.9,
        "longitude": 142.1, "depth": 10.0, "magnitude": 5.5}},
        "issue": {"time": "2022/08/11 00:53:24", "eventId": "20220811005302", "serial": "1"},
        "areas": [{"pref": "北海道道北", "name": "上川地方北部", "scaleFrom": 45.0, "scaleTo": 45.0,
        "kindCode": "10", "arrivalTime": "2022/08/11 00:53:40"}]})";
    const TP2pquakeItem item = ReadP2pquakeMessage(warning, TFeedReaderOptions{125});
    ASSERT_TRUE(item.Report);
    const TItemValueList list = ListOf(item.Report->Line, 125);
    // The message carries no accuracy for the epicentre, so this item reads 警報 where the DMDATA
    // line above gives the name of a method.
    EXPECT_EQ(list.Value(QStringLiteral("精度")), QStringLiteral("警報"));
    const TRenderedTweet tweet = ComposeEew(list, LoadTemplate(DefaultEewBody()));
    // 40 s after the origin, 26 s of it gone.
    EXPECT_EQ(tweet.Text, QStringLiteral("[緊急地震速報]00:53:26現在\r\n"
                                         "第1報　1地域に警報\r\n"
                                         "発生：00:53:00\r\n"
                                         "震源：宗谷地方北部　44.90N 142.10E　10km\r\n"
                                         "規模：M5.5　最大5弱\r\n"
                                         "予想：4.5　あと14秒　警報"));
    // An empty error log shows that the composer took the line without complaint, which the text
    // alone would not prove.
    EXPECT_TRUE(ErrorLogLines().isEmpty());
}

} // namespace
} // namespace tremlark::feed
