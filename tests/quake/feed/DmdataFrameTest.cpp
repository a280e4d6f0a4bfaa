/*
 * Feeds frames to ReadDmdataFrame and checks the three ways it can answer: a report, a note saying
 * why a data frame holds no early warning, or a std::runtime_error for a malformed frame. Most
 * frames start from a recorded body, which the builder wraps, compresses and gives an id, and a
 * test then changes one detail. A report is compared through its comma-separated line of 21
 * fields. Part of that line comes from the telegram, part from the sub-area asked for and one
 * field from the clock, so the fixture fixes the clock before each test.
 */
#include "quake/feed/DmdataFrame.h"
#include "DmdataFrameBuilder.h"
#include "QuakeTestSupport.h"
#include "quake/EewComposer.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <stdexcept>
#include <string>

namespace tremlark::feed {
namespace {

using feedtest::LocalRecordTime;
using feedtest::NotoBodies;
using feedtest::TTelegram;
using nlohmann::json;

// The event id that Noto() stamps on whichever body it takes, even one of another earthquake in
// the series. A test that needs such a body's own id sets it by hand.
const QString NotoId = QStringLiteral("20240101161010");
// The 2024-01-01 16:10 Noto bodies warned for 石川県能登 only up to index 14, then for ten more
// sub-areas; from index 20 on 東京都２３区 is in the forecast without a warning.
const QString NotoWarnedEleven = QStringLiteral("390381370380391375420371430321421");
// Forty codes of three digits, 120 characters with no separator, since a comma would split the
// field. The order counts, as the tests compare the whole string. 350 is not among them.
const QString NotoWarnedForty = QStringLiteral("390381391370375371380420430421321400372432422252320431401311"
                                               "330242331301250341300530310332411243500451240460441221540222");

// Each test gets the same clock and the same short way from a body index to a telegram and from a
// frame to its reading.
class DmdataFrameTest : public quaketest::QuakeTest
{
protected:
    // The time is one second after the 16:10:15 that Noto() announces, so a reader that swapped
    // the announced and received fields would be caught. Received() repeats this time and must
    // change with it.
    void SetUp() override
    {
        QuakeTest::SetUp();
        SetNow(quaketest::Local(2024, 1, 1, 16, 10, 16));
    }

    // The clock of SetUp as the record writes it. It is local time already, so it needs no
    // conversion from JST, unlike the times taken from a telegram.
    static QString Received() { return QStringLiteral("20240101161016"); }

    // The area code is that of the sub-area the report is made for. It decides the intensity and
    // arrival fields, so the same frame gives different lines for 390 and 350.
    static TDmdataFrame Read(const QByteArray& frame, int areaCode)
    {
        return ReadDmdataFrame(frame, TFeedReaderOptions{areaCode});
    }

    // The body has no head of its own, so the event id, serial and report time are supplied here.
    // The serial is free of the index. An index past the end makes at() throw instead of reading a
    // wrong body.
    static TTelegram Noto(std::size_t index, int serial)
    {
        TTelegram telegram;
        telegram.Body = NotoBodies().at(index);
        telegram.EventId = NotoId;
        telegram.Serial = serial;
        telegram.ReportDateTime = QStringLiteral("2024-01-01T16:10:15+09:00");
        return telegram;
    }
};

// Sends the whole series through the reader for one sub-area, with serials 1 to 121, to show that
// no recorded shape of body is refused. Splitting keeps empty fields, so the count of 21 holds for
// sparse reports too and would rise if a name brought in a comma.
TEST_F(DmdataFrameTest, EveryRealBodyOfTheSeriesGivesAReportOfTwentyOneFields)
{
    // The other tests pick bodies by fixed index (0, 11, 15, 23, 33 and 42), so a changed file
    // must fail here first. ASSERT stops the test before the loop.
    ASSERT_EQ(NotoBodies().size(), 121u);
    int reports = 0;
    for (std::size_t i = 0; i < NotoBodies().size(); ++i) {
        TTelegram telegram = Noto(i, static_cast<int>(i) + 1);
        const TDmdataFrame frame = Read(feedtest::DmdataDataFrame(telegram), 350);
        ASSERT_TRUE(frame.Report) << "body " << i << ": " << frame.Note.toStdString();
        EXPECT_EQ(frame.Report->Line.split(u',').size(), 21) << "body " << i;
        EXPECT_EQ(frame.Report->Serial, static_cast<int>(i) + 1);
        EXPECT_EQ(frame.Report->Source, QStringLiteral("DMDATA"));
        // The builder makes the id from the encoded body, so the same id has to come back in the
        // frame and in the report, and the hash check below has to succeed.
        EXPECT_EQ(frame.Report->TelegramId, frame.Id);
        EXPECT_TRUE(frame.IdMatchesBody) << "body " << i;
        ++reports;
    }
    EXPECT_EQ(reports, 121);
}

TEST_F(DmdataFrameTest, RealTelegramsMapFieldByField)
{
    // One body read for one sub-area under one status. Body is an index into NotoBodies(), and
    // Status decides the first field of the line.
    struct TCase
    {
        const char* Name;
        std::size_t Body;
        int AreaCode;
        QString Status;
        QStringList Expected; // the 21 fields
    };
    // Telegram times are JST while the record holds local time, so the expected values are
    // converted too and the test passes in any time zone. On a machine set to Japan's time this
    // one is 20240101161015.
    const QString announced = LocalRecordTime(QStringLiteral("2024-01-01T16:10:15"));
    // The series revises its origin time: body 0 says 16:10:07, while bodies 11, 15 and 23 say
    // 16:10:08.
    const QString origin7 = LocalRecordTime(QStringLiteral("2024-01-01T16:10:07"));
    const QString origin8 = LocalRecordTime(QStringLiteral("2024-01-01T16:10:08"));
    // Counted from 0, field 12 is the intensity at the sub-area, 13 the greatest class, 15 the
    // arrival and 17 the warned codes. Body 0 read for 390 and for 350 differs only in 12 and 15,
    // as the rest describes the whole telegram. A class is written as its lower bound: 5弱 gives
    // 4.5, 6弱 gives 5.5 and 7 gives 6.5. The training and test cases repeat the first one and
    // differ from it only in field 0.
    const TCase cases[] = {
        {"warned at 390: its class 5弱 from 4.5, main shaking already arrived",
         0,
         390,
         QStringLiteral("通常"),
         {"0",   NotoId, "3", "0", announced, Received(), origin7, "能登半島沖", "495", "37.60N 137.30E", "5.7", "10",
          "4.5", "5弱",  "",  "0", "0",       "390",      "正常",  "",           ""}},
        {"the same telegram at 350, not in it: no intensity, no arrival, 390 still warned",
         0,
         350,
         QStringLiteral("通常"),
         {"0", NotoId, "3", "0", announced, Received(), origin7, "能登半島沖", "495", "37.60N 137.30E", "5.7", "10",
          "",  "5弱",  "",  "",  "0",       "390",      "正常",  "",           ""}},
        {"eleven warned sub-areas; 390's range 6弱 to 7 gives its lower bound",
         15,
         390,
         QStringLiteral("通常"),
         {"0",   NotoId,           "3",    "0",  announced, Received(), origin8, "石川県能登地方",
          "390", "37.50N 137.20E", "6.6",  "10", "5.5",     "7",        "",      "0",
          "0",   NotoWarnedEleven, "正常", "",   ""}},
        {"350 forecast at 3 without a warning and without an arrival",
         23,
         350,
         QStringLiteral("通常"),
         {"0",   NotoId,           "3",    "0",  announced, Received(), origin8, "能登半島沖",
          "495", "37.60N 137.20E", "7.4",  "10", "2.5",     "7",        "",      "",
          "0",   NotoWarnedForty,  "正常", "",   ""}},
        {"390 forecast by PLUM: its class, no arrival", 11, 390, QStringLiteral("通常"), {"0",       NotoId,
                                                                                          "3",       "0",
                                                                                          announced, Received(),
                                                                                          origin8,   "石川県能登地方",
                                                                                          "390",     "37.50N 137.20E",
                                                                                          "6.5",     "10",
                                                                                          "6.5",     "7",
                                                                                          "",        "",
                                                                                          "0",       "390",
                                                                                          "正常",    "",
                                                                                          ""}},
        {"training", 0, 390, QStringLiteral("訓練"), {"1",        NotoId,  "3",          "0",    announced,
                                                      Received(), origin7, "能登半島沖", "495",  "37.60N 137.30E",
                                                      "5.7",      "10",    "4.5",        "5弱",  "",
                                                      "0",        "0",     "390",        "正常", "",
                                                      ""}},
        {"test", 0, 390, QStringLiteral("試験"), {"2",        NotoId,  "3",          "0",    announced,
                                                  Received(), origin7, "能登半島沖", "495",  "37.60N 137.30E",
                                                  "5.7",      "10",    "4.5",        "5弱",  "",
                                                  "0",        "0",     "390",        "正常", "",
                                                  ""}},
    };
    // The serial 3 given here is the third field of every expected list, so the two must change
    // together.
    for (const TCase& c : cases) {
        TTelegram telegram = Noto(c.Body, 3);
        telegram.Status = c.Status;
        const TDmdataFrame frame = Read(feedtest::DmdataDataFrame(telegram), c.AreaCode);
        ASSERT_TRUE(frame.Report) << c.Name;
        EXPECT_EQ(frame.Report->Line.split(u','), c.Expected) << c.Name;
        // The first field is the number of the report kind, so this cast ties the enumerators to
        // 0, 1 and 2. Reordering TReportKind would break the record format and fail here.
        EXPECT_EQ(static_cast<int>(frame.Report->Kind), c.Expected[0].toInt()) << c.Name;
        EXPECT_EQ(frame.Report->EarthquakeId, NotoId) << c.Name;
    }
}

// Covers field 3 being 1 for a final report, and an earthquake without any warning, which leaves
// the warned codes empty. 350 has no forecast, so its intensity and arrival are empty as well.
TEST_F(DmdataFrameTest, FinalReportOfAJuneEarthquake)
{
    // Body 42 ends its earthquake: isLastInfo, epicentre accuracy 4 (IPF from five stations or more).
    TTelegram telegram;
    // This body belongs to another earthquake, so its id, serial and time are set by hand instead
    // of through Noto().
    telegram.Body = NotoBodies().at(42);
    telegram.EventId = QStringLiteral("20250616114200");
    telegram.Serial = 4;
    telegram.ReportDateTime = QStringLiteral("2025-06-16T11:42:30+09:00");
    const TDmdataFrame frame = Read(feedtest::DmdataDataFrame(telegram), 350);
    ASSERT_TRUE(frame.Report);
    // The received time stays in January 2024 although the telegram is from June 2025, because it
    // comes from the test's clock and not from the telegram.
    const QStringList expected{"0",
                               "20250616114200",
                               "4",
                               "1",
                               LocalRecordTime(QStringLiteral("2025-06-16T11:42:30")),
                               Received(),
                               LocalRecordTime(QStringLiteral("2025-06-16T11:42:00")),
                               "宮城県沖",
                               "287",
                               "38.80N 142.30E",
                               "3.7",
                               "60",
                               "",
                               "2",
                               "",
                               "",
                               "0",
                               "",
                               "正常",
                               "",
                               ""};
    EXPECT_EQ(frame.Report->Line.split(u','), expected);
}

// A cancellation keeps the full number of commas, so code that finds fields by position can still
// split it. The earthquake, forecast and warning fields between them are empty.
TEST_F(DmdataFrameTest, CancellationCarriesItsIdSerialAndTimesOnly)
{
    // Body 33 takes back the second earthquake of that minute.
    TTelegram telegram;
    telegram.Body = NotoBodies().at(33);
    telegram.EventId = QStringLiteral("20240101161133");
    telegram.Serial = 5;
    telegram.InfoType = QStringLiteral("取消");
    telegram.HeadType = QStringLiteral("VXSE44");
    telegram.ReportDateTime = QStringLiteral("2024-01-01T16:12:02+09:00");
    const TDmdataFrame frame = Read(feedtest::DmdataDataFrame(telegram), 350);
    ASSERT_TRUE(frame.Report);
    // The leading 3 is the kind, and the 1 in fourth place is the same mark that a final report
    // carries. The second 3 stands where the other reports have 0.
    const QString expected = QStringLiteral("3,20240101161133,5,1,") +
                             LocalRecordTime(QStringLiteral("2024-01-01T16:12:02")) + u',' + Received() +
                             QStringLiteral(",,,,,,,,,,,3,,,,");
    EXPECT_EQ(frame.Report->Line, expected);
    EXPECT_EQ(frame.Report->Kind, TReportKind::Cancellation);
}

// Body 23 has its origin at 16:10:08, so an arrival at 16:11:15 gives 67 seconds. Counting from
// the clock at 16:10:16 would give 59, so the test tells the two apart.
TEST_F(DmdataFrameTest, ArrivalIssuedForTheSubAreaIsCountedFromTheOrigin)
{
    // The real series has no sub-area with an arrival time yet to come; this one is body 23 with
    // 東京都２３区 given one, as the schema documents it (8._4._9. arrivalTime).
    TTelegram telegram = Noto(23, 7);
    // The telegram owns a copy of the body, so this edit does not reach the shared NotoBodies()
    // that other tests read. The loop goes by reference, as a copied region would leave the
    // telegram unchanged.
    for (json& region : telegram.Body["intensity"]["regions"])
        if (region["code"] == "350")
            region["arrivalTime"] = "2024-01-01T16:11:15+09:00";
    const TDmdataFrame frame = Read(feedtest::DmdataDataFrame(telegram), 350);
    ASSERT_TRUE(frame.Report);
    // An arrival still to come is written with one decimal, while the sub-area that the shaking
    // has already reached has a plain 0 in this field.
    EXPECT_EQ(frame.Report->Line.split(u',').at(15), QStringLiteral("67.0"));
}

// Packs one telegram in different ways and expects the same line each time. The id does change
// with the packing, as it is the hash of the encoded body, but it is not part of the line.
TEST_F(DmdataFrameTest, EveryDocumentedCompressionAndEncodingReadsTheSame)
{
    // The reference comes from the builder's defaults, gzip and base64. A missing report gives an
    // empty string, which the check below refuses, so that two empty lines cannot pass as equal.
    const QString expected = [&] {
        const TDmdataFrame frame = Read(feedtest::DmdataDataFrame(Noto(15, 2)), 390);
        return frame.Report ? frame.Report->Line : QString();
    }();
    ASSERT_FALSE(expected.isEmpty());
    struct TCase
    {
        QString Compression;
        QString Encoding;
    };
    // Only the combinations other than the reference are listed. utf-8 goes with no compression
    // alone, because compressed bytes are not valid UTF-8 text.
    const TCase cases[] = {{"zip", "base64"}, {"", "base64"}, {"", "utf-8"}};
    for (const TCase& c : cases) {
        TTelegram telegram = Noto(15, 2);
        telegram.Compression = c.Compression;
        telegram.Encoding = c.Encoding;
        const TDmdataFrame frame = Read(feedtest::DmdataDataFrame(telegram), 390);
        ASSERT_TRUE(frame.Report) << c.Compression.toStdString() << "/" << c.Encoding.toStdString();
        EXPECT_EQ(frame.Report->Line, expected) << c.Compression.toStdString() << "/" << c.Encoding.toStdString();
        EXPECT_TRUE(frame.IdMatchesBody);
    }
}

// Each case breaks one layer, from the outer JSON through base64, compression and the inner JSON
// to a required member. The message has to name the layer that failed.
TEST_F(DmdataFrameTest, MalformedFramesThrowWithAClearMessage)
{
    const QByteArray document = QByteArray::fromStdString(feedtest::EewDocument(Noto(0, 1)).dump());
    const QByteArray gzipped = feedtest::Gzip(document);
    QByteArray corrupt = gzipped;
    // Byte 20 lies past the ten fixed bytes of a gzip header, so the data still looks like gzip
    // and the fault shows up while inflating. XOR with a nonzero value changes every byte it
    // touches.
    for (qsizetype i = 20; i < 40 && i < corrupt.size(); ++i)
        corrupt[i] = static_cast<char>(corrupt[i] ^ 0x5a);
    // 17 MiB of spaces pack into some 17 KiB.
    const QByteArray bomb(17 * 1024 * 1024, ' ');
    // eventId belongs to the inner document, which has to be packed again after the change, while
    // id belongs to the outer frame and is erased after packing.
    json noEventId = feedtest::EewDocument(Noto(0, 1));
    noEventId.erase("eventId");
    json noId = json::parse(feedtest::DmdataDataFrame(Noto(0, 1)).toStdString());
    noId.erase("id");

    struct TCase
    {
        const char* Name;
        QByteArray Frame;
        std::string Message;
    };
    // The two bombs inflate to 17 MiB, one more than the 16 MiB the messages name, so the limit
    // has to apply to the inflated size in both formats. The truncated case keeps the first half
    // of a good stream and must not be reported as corrupt.
    const TCase cases[] = {
        {"not JSON", "{\"type\": \"data\", ", "DMDATA frame is not JSON"},
        {"not an object", "[\"data\"]", "DMDATA frame is not a JSON object"},
        {"bad base64", feedtest::DmdataDataFrameWithBody("H4sI!!notbase64", "gzip", "base64"),
         "body is not valid base64"},
        {"truncated gzip",
         feedtest::DmdataDataFrameWithBody(gzipped.left(gzipped.size() / 2).toBase64(), "gzip", "base64"),
         "gzip body truncated"},
        {"corrupt gzip", feedtest::DmdataDataFrameWithBody(corrupt.toBase64(), "gzip", "base64"), "gzip body corrupt"},
        {"gzip bomb", feedtest::DmdataDataFrameWithBody(feedtest::Gzip(bomb).toBase64(), "gzip", "base64"),
         "gzip body over 16 MiB once inflated"},
        {"zip bomb", feedtest::DmdataDataFrameWithBody(feedtest::Zip(bomb, "x.json").toBase64(), "zip", "base64"),
         "zip body over 16 MiB once inflated"},
        {"body not JSON", feedtest::DmdataDataFrameWithBody(feedtest::Gzip("<Report/>").toBase64(), "gzip", "base64"),
         "DMDATA data body is not JSON"},
        {"unknown compression", feedtest::DmdataDataFrameWithBody(gzipped.toBase64(), "lzma", "base64"),
         "body compression \"lzma\" is not known"},
        {"no id", QByteArray::fromStdString(noId.dump()), "DMDATA data frame without an id"},
        {"no eventId",
         feedtest::DmdataDataFrameWithBody(feedtest::Gzip(QByteArray::fromStdString(noEventId.dump())).toBase64(),
                                           "gzip", "base64"),
         "eew-information without an eventId"},
    };
    for (const TCase& c : cases) {
        // Only std::runtime_error is caught. The exceptions of nlohmann::json do not derive from
        // it, so the reader has to turn a parse error into its own message or the case fails.
        try {
            Read(c.Frame, 350);
            ADD_FAILURE() << c.Name << ": no exception";
        } catch (const std::runtime_error& e) {
            // zlib adds its own words after a corrupt stream's message.
            EXPECT_EQ(std::string(e.what()).substr(0, c.Message.size()), c.Message) << c.Name << ": " << e.what();
        }
    }
}

// Control frames carry no telegram, so what counts is the type and the few members the connection
// needs to answer or to close.
TEST_F(DmdataFrameTest, ControlFramesOfTheDocumentation)
{
    // The ping id is text and has to come back unchanged. Read as a number, 012345 would lose its
    // leading zero.
    const TDmdataFrame ping = Read(R"({"type": "ping", "pingId": "012345"})", 350);
    EXPECT_EQ(ping.Type, TDmdataFrame::TType::Ping);
    EXPECT_EQ(ping.PingId, QStringLiteral("012345"));
    // Both sides are parsed before they are compared, so key order and spacing do not matter.
    EXPECT_EQ(json::parse(DmdataPong(ping.PingId).toStdString()),
              json::parse(R"({"type": "pong", "pingId": "012345"})"));
    // For an empty id the pong leaves the member out altogether instead of sending an empty
    // string.
    EXPECT_EQ(json::parse(DmdataPong(QString()).toStdString()), json::parse(R"({"type": "pong"})"));

    const TDmdataFrame start = Read(R"({"type": "start", "socketId": 1, "classifications": ["eew.forecast"],
        "types": ["VXSE45"], "test": "including", "formats": ["json"], "appName": null,
        "time": "2020-01-01T00:00:00.000Z"})",
                                    350);
    EXPECT_EQ(start.Type, TDmdataFrame::TType::Start);

    const TDmdataFrame pong = Read(R"({"type": "pong", "pingId": "aaaaa"})", 350);
    EXPECT_EQ(pong.Type, TDmdataFrame::TType::Pong);
    EXPECT_EQ(pong.PingId, QStringLiteral("aaaaa"));

    // The note joins the error text and the code, and the frame's close member becomes
    // CloseRequested.
    const TDmdataFrame error = Read(R"({"type": "error", "error": "Server error.", "code": 4503, "close": true})", 350);
    EXPECT_EQ(error.Type, TDmdataFrame::TType::Error);
    EXPECT_EQ(error.Note, QStringLiteral("Server error. (code 4503)"));
    EXPECT_TRUE(error.CloseRequested);

    // An unknown type is not an error: it reads as Other, without an exception and without a
    // report.
    const TDmdataFrame other = Read(R"({"type": "hello"})", 350);
    EXPECT_EQ(other.Type, TDmdataFrame::TType::Other);
    EXPECT_FALSE(other.Report);
}

// These frames are well formed but of no use as a warning, so they give a note where a malformed
// frame would throw. Type and Id are still filled in.
TEST_F(DmdataFrameTest, DataFramesWithoutAnEarlyWarningGiveANote)
{
    // Only the outer head changes here and the body stays an early warning, so the note shows that
    // the head's type is enough to turn a telegram away. The xml case does the same with the
    // format member.
    json weather = json::parse(feedtest::DmdataDataFrame(Noto(0, 1)).toStdString());
    weather["head"]["type"] = "VPWW54";
    json xml = json::parse(feedtest::DmdataDataFrame(Noto(0, 1)).toStdString());
    xml["format"] = "xml";
    // Here the outer head still names an early warning, and only the schema inside the packed
    // document says otherwise.
    json information = feedtest::EewDocument(Noto(0, 1));
    information["_schema"]["type"] = "earthquake-information";
    // VXSE42, the distribution test: no earthquake, a text.
    TTelegram distribution = Noto(0, 1);
    // This head type is let through as an early warning, so it is the missing earthquake in the
    // body that leads to the note.
    distribution.HeadType = QStringLiteral("VXSE42");
    distribution.Body = json::parse(R"({"isLastInfo": false, "isCanceled": false, "text": "配信試験"})");

    struct TCase
    {
        const char* Name;
        QByteArray Frame;
        QString Note;
    };
    const TCase cases[] = {
        {"weather", QByteArray::fromStdString(weather.dump()), "telegram VPWW54 is not an early warning"},
        {"xml", QByteArray::fromStdString(xml.dump()), "telegram in format \"xml\", not json"},
        {"earthquake information",
         feedtest::DmdataDataFrameWithBody(feedtest::Gzip(QByteArray::fromStdString(information.dump())).toBase64(),
                                           "gzip", "base64"),
         "schema earthquake-information is not an early warning"},
        {"distribution test", feedtest::DmdataDataFrame(distribution),
         "eew-information without an earthquake (a distribution test)"},
    };
    for (const TCase& c : cases) {
        const TDmdataFrame frame = Read(c.Frame, 350);
        EXPECT_EQ(frame.Type, TDmdataFrame::TType::Data) << c.Name;
        EXPECT_FALSE(frame.Report) << c.Name;
        EXPECT_EQ(frame.Note, c.Note) << c.Name;
        EXPECT_FALSE(frame.Id.isEmpty()) << c.Name;
    }
}

// A wrong id is flagged and not refused: the report is still given, and the caller can decide by
// IdMatchesBody.
TEST_F(DmdataFrameTest, AnIdThatIsNotTheBodysHashIsReported)
{
    json frame = json::parse(feedtest::DmdataDataFrame(Noto(0, 1)).toStdString());
    frame["id"] = "0123456789abcdef";
    const TDmdataFrame read = Read(QByteArray::fromStdString(frame.dump()), 390);
    ASSERT_TRUE(read.Report);
    EXPECT_FALSE(read.IdMatchesBody);
}

} // namespace
} // namespace tremlark::feed
