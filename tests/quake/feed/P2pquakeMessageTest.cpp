#include "quake/feed/P2pquakeMessage.h"
#include "DmdataFrameBuilder.h"
#include "QuakeTestSupport.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QFile>
#include <QStringList>

#include <stdexcept>
#include <string>

namespace tremlark::feed {
namespace {

using nlohmann::json;

QByteArray Fixture(const char* name)
{
    QFile file(QStringLiteral(FEED_FIXTURE_DIR "/") + QString::fromLatin1(name));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot open " + file.fileName().toStdString());
    return file.readAll();
}

QString JapanRecordTime(const char* p2pTime)
{
    QString iso = QString::fromLatin1(p2pTime);
    iso.replace(u'/', u'-').replace(u' ', u'T');
    return feedtest::LocalRecordTime(iso);
}

class P2pquakeMessageTest : public quaketest::QuakeTest
{
protected:
    void SetUp() override
    {
        QuakeTest::SetUp();
        SetNow(quaketest::Local(2022, 8, 11, 0, 53, 26));
    }

    static QString Received() { return QStringLiteral("20220811005326"); }

    static TP2pquakeItem Read(const QByteArray& text, int areaCode)
    {
        return ReadP2pquakeMessage(text, TFeedReaderOptions{areaCode});
    }
};

TEST_F(P2pquakeMessageTest, DocumentedWarningMapsItsNamedAreaToItsCode)
{
    struct TCase
    {
        int AreaCode;
        QStringList Expected;
    };
    const QString announced = JapanRecordTime("2022/08/11 00:53:24");
    const QString origin = JapanRecordTime("2022/08/11 00:53:00");
    const TCase cases[] = {
        // 上川地方北部 is 125: 5弱 from 4.5, kindCode 11 (main shaking already arrived).
        {125, {"0",       "20220811005302",
               "1",       "0",
               announced, Received(),
               origin,    "宗谷地方北部",
               "",        "44.90N 142.10E",
               "5.5",     "10",
               "4.5",     "5弱",
               "",        "0",
               "2",       "125",
               "正常",    "",
               ""}},
        {350, {"0",       "20220811005302",
               "1",       "0",
               announced, Received(),
               origin,    "宗谷地方北部",
               "",        "44.90N 142.10E",
               "5.5",     "10",
               "",        "5弱",
               "",        "",
               "2",       "125",
               "正常",    "",
               ""}},
    };
    for (const TCase& c : cases) {
        const TP2pquakeItem item = Read(Fixture("p2pquake_556_example.json"), c.AreaCode);
        EXPECT_EQ(item.Id, QStringLiteral("5ee1ad7e02add676dd5a67a0"));
        EXPECT_EQ(item.Code, 556);
        EXPECT_EQ(item.TimeMs, QDateTime::fromString(QStringLiteral("2020-06-11T13:05:18.249+09:00"), Qt::ISODateWithMs)
                                   .toMSecsSinceEpoch());
        ASSERT_TRUE(item.Report) << c.AreaCode;
        EXPECT_EQ(item.Report->Line.split(u','), c.Expected) << c.AreaCode;
        EXPECT_EQ(item.Report->Source, QStringLiteral("P2P"));
        EXPECT_EQ(item.Report->TelegramId, item.Id);
        EXPECT_EQ(item.Report->EarthquakeId, QStringLiteral("20220811005302"));
        EXPECT_EQ(item.Report->Serial, 1);
    }
}

TEST_F(P2pquakeMessageTest, SeveralWarnedAreasWithArrivalsAndRanges)
{
    json warning = json::parse(Fixture("p2pquake_556_example.json").toStdString());
    warning["issue"]["serial"] = "4";
    // As P2P names them: one with half-width digits, one the table does not know (left out of the
    // codes), one forecast by PLUM.
    warning["areas"] = json::parse(R"([
        {"pref": "石川", "name": "石川県能登", "scaleFrom": 55.0, "scaleTo": 99.0, "kindCode": "10",
         "arrivalTime": "2022/08/11 00:53:31"},
        {"pref": "東京", "name": "東京都23区", "scaleFrom": 40.0, "scaleTo": 45.0, "kindCode": "10",
         "arrivalTime": "2022/08/11 00:54:12"},
        {"pref": "どこか", "name": "架空の区域", "scaleFrom": 45.0, "scaleTo": 45.0, "kindCode": "10"},
        {"pref": "北海道道北", "name": "上川地方北部", "scaleFrom": 45.0, "scaleTo": 50.0, "kindCode": "19",
         "arrivalTime": "2022/08/11 00:53:40"}
    ])");
    struct TCase
    {
        int AreaCode;
        const char* Intensity;
        const char* Arrival;
    };
    const TCase cases[] = {{390, "5.5", "31.0"}, {350, "3.5", "72.0"}, {125, "4.5", ""}, {100, "", ""}};
    for (const TCase& c : cases) {
        const TP2pquakeItem item = Read(QByteArray::fromStdString(warning.dump()), c.AreaCode);
        ASSERT_TRUE(item.Report);
        const QStringList fields = item.Report->Line.split(u',');
        ASSERT_EQ(fields.size(), 21);
        EXPECT_EQ(fields[2], QStringLiteral("4"));
        EXPECT_EQ(fields[12], QString::fromUtf8(c.Intensity)) << c.AreaCode;
        EXPECT_EQ(fields[13], QStringLiteral("6弱以上")) << c.AreaCode;
        EXPECT_EQ(fields[15], QString::fromUtf8(c.Arrival)) << c.AreaCode;
        EXPECT_EQ(fields[17], QStringLiteral("390350125")) << c.AreaCode;
    }
}

TEST_F(P2pquakeMessageTest, CancellationAndTest)
{
    const QByteArray cancel = R"({"id": "6a01", "code": 556, "time": "2022/08/11 00:54:02.500", "cancelled": true,
        "issue": {"time": "2022/08/11 00:54:00", "eventId": "20220811005302", "serial": "2"}, "areas": []})";
    const TP2pquakeItem cancelled = Read(cancel, 350);
    ASSERT_TRUE(cancelled.Report);
    EXPECT_EQ(cancelled.Report->Line, QStringLiteral("3,20220811005302,2,1,") + JapanRecordTime("2022/08/11 00:54:00") +
                                          u',' + Received() + QStringLiteral(",,,,,,,,,,,3,,,,"));
    EXPECT_EQ(cancelled.Report->Kind, TReportKind::Cancellation);

    json test = json::parse(Fixture("p2pquake_556_example.json").toStdString());
    test["test"] = true;
    const TP2pquakeItem tested = Read(QByteArray::fromStdString(test.dump()), 125);
    ASSERT_TRUE(tested.Report);
    EXPECT_TRUE(tested.Report->Line.startsWith(QStringLiteral("2,20220811005302,1,0,")));
    EXPECT_EQ(tested.Report->Kind, TReportKind::Test);
}

TEST_F(P2pquakeMessageTest, OtherCodesGiveANote)
{
    const TP2pquakeItem quake = Read(Fixture("p2pquake_551_example.json"), 350);
    EXPECT_EQ(quake.Code, 551);
    EXPECT_EQ(quake.Id, QStringLiteral("5ee1681202add671a1e1ae39"));
    EXPECT_FALSE(quake.Report);
    EXPECT_EQ(quake.Note, QStringLiteral("code 551 is not an early warning"));
    EXPECT_EQ(
        quake.TimeMs,
        QDateTime::fromString(QStringLiteral("2019-08-26T21:04:06.958+09:00"), Qt::ISODateWithMs).toMSecsSinceEpoch());
}

TEST_F(P2pquakeMessageTest, UnreadableMessagesThrowWithAClearMessage)
{
    json noIssue = json::parse(Fixture("p2pquake_556_example.json").toStdString());
    noIssue.erase("issue");
    json badSerial = json::parse(Fixture("p2pquake_556_example.json").toStdString());
    badSerial["issue"]["serial"] = "one";
    struct TCase
    {
        const char* Name;
        QByteArray Text;
        std::string Message;
    };
    const TCase cases[] = {
        {"not JSON", "{\"code\": 556", "P2P message is not JSON"},
        {"not an object", "556", "P2P message is not a JSON object"},
        {"no id", R"({"code": 556, "time": "2022/08/11 00:53:24"})", "P2P message without an id"},
        {"no code", R"({"id": "x1", "time": "2022/08/11 00:53:24"})", "P2P message without a code"},
        {"556 without its issue", QByteArray::fromStdString(noIssue.dump()), "P2P 556 without its issue"},
        {"serial not a number", QByteArray::fromStdString(badSerial.dump()), "P2P 556 serial \"one\" is not a number"},
    };
    for (const TCase& c : cases) {
        try {
            Read(c.Text, 350);
            ADD_FAILURE() << c.Name << ": no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), c.Message) << c.Name;
        }
    }
}

TEST_F(P2pquakeMessageTest, HistoryComesOldestFirstWithoutTheUnreadable)
{
    json newer = json::parse(Fixture("p2pquake_556_example.json").toStdString());
    newer.erase("id");
    newer["_id"] = {{"$oid", "62f3d4a802add6e4c9a2b001"}};
    newer["time"] = "2022/08/11 00:53:25.012";
    json older = json::parse(Fixture("p2pquake_551_example.json").toStdString());
    older.erase("id");
    older["_id"] = "5ee1681202add671a1e1ae39";
    const json answer = json::array({newer, json::parse(R"({"code": 561, "area": 250})"), older});

    int skipped = -1;
    const QList<TP2pquakeItem> items =
        ReadP2pquakeHistory(QByteArray::fromStdString(answer.dump()), TFeedReaderOptions{125}, &skipped);
    EXPECT_EQ(skipped, 1);
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].Id, QStringLiteral("5ee1681202add671a1e1ae39"));
    EXPECT_EQ(items[0].Code, 551);
    EXPECT_EQ(items[1].Id, QStringLiteral("62f3d4a802add6e4c9a2b001"));
    ASSERT_TRUE(items[1].Report);
    EXPECT_EQ(items[1].Report->Line.split(u',').at(17), QStringLiteral("125"));

    try {
        ReadP2pquakeHistory(R"({"code": 556})", TFeedReaderOptions{});
        ADD_FAILURE() << "an object is no history answer";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "P2P history answer is not a JSON array");
    }
}

} // namespace
} // namespace tremlark::feed
