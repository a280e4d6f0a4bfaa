// The shared capture made into whole telegrams again, checked against the facts its README gives,
// and the pace of a replay.
#include "FeedEmulatorFixture.h"
#include "ReplayDelays.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

using feedemulator::LoadDmdataCapture;
using feedemulator::TDmdataTelegram;
using json = nlohmann::json;
using namespace std::chrono_literals;

namespace {

// The few values the series tests compare, taken out of the JSON once so that a whole series can
// be kept in a vector and checked by position.
struct TTelegramFacts
{
    std::string EventId;
    int Serial = 0;
    bool Last = false;
    bool Cancelled = false;
};

// Parses the whole document on each call. The serial number is text in the JSON, so "35" goes
// through stoi to become 35, and text that is not a number throws and fails the calling test.
TTelegramFacts Facts(const TDmdataTelegram& telegram)
{
    const json document = json::parse(telegram.Document);
    return {document["eventId"], std::stoi(document["serialNo"].get<std::string>()),
            document["body"]["isLastInfo"].get<bool>(), document["body"]["isCanceled"].get<bool>()};
}

// Loads the file on the first call and returns the same vector after that. Tests rely on this:
// begin() and end() from two separate calls must belong to one container for std::find_if to work.
const std::vector<TDmdataTelegram>& Capture()
{
    static const std::vector<TDmdataTelegram> telegrams = LoadDmdataCapture(FEED_CAPTURE_FILE);
    return telegrams;
}

TEST(DmdataCaptureTest, LoadsTheHundredAndTwentyOneBodiesWithUniqueIds)
{
    const auto& telegrams = Capture();
    ASSERT_EQ(telegrams.size(), 121u);
    std::set<std::string> ids;
    for (const auto& telegram : telegrams) {
        ids.insert(telegram.Id);
        EXPECT_EQ(telegram.Classification, "eew.forecast");
        EXPECT_EQ(telegram.HeadType, "VXSE45");
    }
    // The set drops repeats, so equal sizes mean that no two telegrams share an id.
    EXPECT_EQ(ids.size(), telegrams.size());
    // Starts at 1 so that each telegram compared has a predecessor. Two telegrams captured in the
    // same millisecond still pass.
    for (std::size_t i = 1; i < telegrams.size(); ++i)
        EXPECT_LE(telegrams[i - 1].CapturedMs, telegrams[i].CapturedMs) << i;
}

TEST(DmdataCaptureTest, TheNotoSeriesIsNumberedOneToThirtyFiveInOrder)
{
    // Filled in capture order and not sorted, so the comparison below fails for a swapped pair as
    // well as for a gap or a repeat.
    std::vector<int> serials;
    for (const auto& telegram : Capture())
        if (Facts(telegram).EventId == "20240101161010")
            serials.push_back(Facts(telegram).Serial);
    std::vector<int> expected(35);
    for (int i = 0; i < 35; ++i)
        expected[static_cast<std::size_t>(i)] = i + 1;
    EXPECT_EQ(serials, expected);
    // The first report is the one no warning came before (the capture has it second).
    const auto first = std::find_if(Capture().begin(), Capture().end(),
                                    [](const auto& t) { return Facts(t).EventId == "20240101161010"; });
    // Copied out by value, because the parsed document is a temporary that ends with this
    // statement.
    const json body = json::parse(first->Document)["body"];
    EXPECT_EQ(body["regions"][0]["kind"]["lastKind"]["code"], "00");
}

TEST(DmdataCaptureTest, TheSecondEarthquakeOfThatMinuteEndsCancelled)
{
    std::vector<TTelegramFacts> series;
    for (const auto& telegram : Capture())
        if (Facts(telegram).EventId == "20240101161133")
            series.push_back(Facts(telegram));
    // Stops the test here if the count is wrong, as back() below needs a series that is not empty.
    ASSERT_EQ(series.size(), 5u);
    EXPECT_TRUE(series.back().Cancelled);
    EXPECT_EQ(series.back().Serial, 5);
    // Leaves out the last report: with five, i runs from 0 to 3. The sum avoids size() - 1, which
    // would wrap around at zero.
    for (std::size_t i = 0; i + 1 < series.size(); ++i)
        EXPECT_FALSE(series[i].Cancelled);
    // Searches the whole capture, so this is the first cancelled telegram of any earthquake.
    const auto cancel =
        std::find_if(Capture().begin(), Capture().end(), [](const auto& t) { return Facts(t).Cancelled; });
    const json document = json::parse(cancel->Document);
    EXPECT_EQ(document["infoType"], "取消");
    EXPECT_FALSE(document["body"].contains("earthquake"));
}

TEST(DmdataCaptureTest, FourteenJuneEarthquakesEachEndWithTheirFinalReport)
{
    // An entry comes into being only together with its first report, so no series here is empty
    // and back() is valid for each.
    std::map<std::string, std::vector<TTelegramFacts>> june;
    for (const auto& telegram : Capture()) {
        const TTelegramFacts facts = Facts(telegram);
        // A search from position 0 backwards can match only at the start, which makes this a
        // prefix test: 20250622055320 passes, 20240101161010 does not.
        if (facts.EventId.rfind("202506", 0) == 0)
            june[facts.EventId].push_back(facts);
    }
    EXPECT_EQ(june.size(), 14u);
    for (const auto& [eventId, series] : june) {
        EXPECT_TRUE(series.back().Last) << eventId;
        // Together with the check on back(), a count of one shows that no earlier report claims to
        // be the last.
        EXPECT_EQ(std::count_if(series.begin(), series.end(), [](const auto& f) { return f.Last; }), 1) << eventId;
        for (std::size_t i = 0; i < series.size(); ++i)
            EXPECT_EQ(series[i].Serial, static_cast<int>(i) + 1) << eventId;
    }
}

TEST(DmdataCaptureTest, TheHeaderMembersArePutBack)
{
    const json document = json::parse(Capture().back().Document);
    EXPECT_EQ(document["_schema"]["type"], "eew-information");
    EXPECT_EQ(document["_schema"]["version"], "1.0.0");
    EXPECT_EQ(document["status"], "通常");
    EXPECT_EQ(document["infoType"], "発表");
    EXPECT_EQ(document["eventId"], "20250622055320");
    EXPECT_TRUE(document["_originalId"].is_string());
    // A live capture: the report time is the capture time, seconds after the detection.
    EXPECT_EQ(document["reportDateTime"].get<std::string>().substr(0, 16), "2025-06-22T05:54");
    // Position 19 is just past the seconds, so the offset must follow them directly, with no
    // fraction between.
    EXPECT_EQ(document["reportDateTime"].get<std::string>().substr(19), "+09:00");
    // The Noto series was captured in a replay a year later: its times keep the gaps from the detection.
    const json noto = json::parse(Capture().front().Document);
    EXPECT_EQ(noto["reportDateTime"], "2024-01-01T16:10:10+09:00");
}

TEST(DmdataCaptureTest, AnUnreadableFileOrLineIsAnError)
{
    EXPECT_THROW(LoadDmdataCapture("/nonexistent/capture.ndjson"), std::runtime_error);
    const std::string bad = (std::filesystem::temp_directory_path() / "feed-emulator-bad.ndjson").string();
    {
        // The inner scope closes the stream, so both lines are written out before the loader opens
        // the file.
        std::ofstream out(bad);
        out << R"({"type":"eew","timestamp":1,"data":""})"
            << "\n"
            << "{not json\n";
    }
    EXPECT_THROW(LoadDmdataCapture(bad), std::runtime_error);
    std::filesystem::remove(bad);
}

TEST(DmdataCaptureTest, AReplayIsPacedByTheCapturesGapsUpToTheCap)
{
    std::vector<TDmdataTelegram> telegrams(4);
    telegrams[0].CapturedMs = 1000;
    telegrams[1].CapturedMs = 1500;
    telegrams[2].CapturedMs = 60000;
    telegrams[3].CapturedMs = 60000;
    // The gaps are 500, 58500 and 0 ms. The middle one is cut to the cap of 5000 ms, and the first
    // telegram, with nothing before it, goes at once.
    feedemulator::TReplayPace captured;
    captured.Kind = feedemulator::TReplayPace::TKind::Captured;
    EXPECT_EQ(feedemulator::ReplayDelays(telegrams, captured),
              (std::vector<std::chrono::milliseconds>{0ms, 500ms, 5000ms, 0ms}));
    // Left at its default kind, the pace uses Pause for each gap and ignores the capture times;
    // the first delay is still 0.
    feedemulator::TReplayPace fixed;
    fixed.Pause = 250ms;
    EXPECT_EQ(feedemulator::ReplayDelays(telegrams, fixed),
              (std::vector<std::chrono::milliseconds>{0ms, 250ms, 250ms, 250ms}));
}

// A suite of its own, since googletest does not allow TEST and TEST_F under one suite name and
// this test needs the running emulator.
class DmdataReplayTest : public FeedEmulatorTest
{
};

TEST_F(DmdataReplayTest, AReplaySendsTheTelegramsInOrder)
{
    const auto started = feedemutest::StartSocket(*Emulator, feedemutest::DefaultSocketBody());
    feedemutest::TWsClient client(Emulator->CaFile(), {QStringLiteral("dmdata.v2")});
    client.Open(feedemutest::TicketUrl(*Emulator, started, 0));
    ASSERT_EQ(client.WaitText(1).value("type", ""), "start");
    std::vector<TDmdataTelegram> first(Capture().begin(), Capture().begin() + 5);
    feedemulator::TReplayPace pace;
    pace.Pause = 10ms;
    Emulator->ReplayDmdata(first, pace);
    // Six texts are the start frame and five telegrams, which is why telegram i is found at index
    // i + 1 below.
    ASSERT_TRUE(feedemutest::WaitFor([&] { return client.Texts.size() >= 6; }));
    for (std::size_t i = 0; i < first.size(); ++i) {
        const json frame = json::parse(client.Texts[i + 1]);
        EXPECT_EQ(frame["id"], first[i].Id) << i;
        EXPECT_EQ(frame["xmlReport"]["head"]["serial"], std::to_string(i + 1));
    }
    // The client can have the last frame before the emulator has marked the replay as finished, so
    // this waits instead of reading the state once.
    EXPECT_TRUE(Emulator->WaitUntil([&] { return !Emulator->ReplayRunning(); }, 10s));
}

} // namespace
