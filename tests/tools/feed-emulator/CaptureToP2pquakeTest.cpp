// The capture's first earthquake in P2P地震情報's form, and the fixture made of it.
#include "feedemulator/CaptureToP2pquake.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <set>

using json = nlohmann::json;

namespace {

// The capture is read once, on the first call, and shared by all tests here; the returned
// reference stays valid until the program ends.
const std::vector<feedemulator::TDmdataTelegram>& Capture()
{
    static const auto telegrams = feedemulator::LoadDmdataCapture(FEED_CAPTURE_FILE);
    return telegrams;
}

TEST(CaptureToP2pquakeTest, TheNotoSeriesBecomesThirtyFiveWarnings)
{
    const auto objects = feedemulator::CaptureToP2pquake(Capture(), "20240101161010");
    ASSERT_EQ(objects.size(), 35u);
    std::set<std::string> ids;
    // Serials must run from "1" to "35" in the order of the objects, so a reordered result fails
    // too. The ids go into a set, whose size falls short of 35 if two are equal.
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const json object = json::parse(objects[i]);
        ids.insert(object["id"]);
        EXPECT_EQ(object["code"], 556);
        EXPECT_EQ(object["cancelled"], false);
        EXPECT_EQ(object["issue"]["eventId"], "20240101161010");
        EXPECT_EQ(object["issue"]["serial"], std::to_string(i + 1));
        EXPECT_FALSE(object["areas"].empty()) << i;
    }
    EXPECT_EQ(ids.size(), objects.size());
    const json first = json::parse(objects.front());
    EXPECT_EQ(first["earthquake"]["hypocenter"]["name"], "石川県能登地方");
    EXPECT_EQ(first["earthquake"]["arrivalTime"], "2024/01/01 16:10:10");
    const json area = first["areas"][0];
    EXPECT_EQ(area["pref"], "石川");
    EXPECT_EQ(area["name"], "石川県能登");
    EXPECT_EQ(area["kindCode"], "11");
    EXPECT_EQ(area["scaleFrom"], 45.0); // 5-
}

TEST(CaptureToP2pquakeTest, ACancellationHasNoEarthquakeAndNoAreas)
{
    const auto objects = feedemulator::CaptureToP2pquake(Capture(), "20240101161133");
    // Guards the call to back() below, which is undefined on an empty vector.
    ASSERT_FALSE(objects.empty());
    // The cancellation is expected as the last object of this event.
    const json cancel = json::parse(objects.back());
    EXPECT_EQ(cancel["cancelled"], true);
    EXPECT_FALSE(cancel.contains("earthquake"));
    EXPECT_TRUE(cancel["areas"].empty());
}

TEST(CaptureToP2pquakeTest, TheFixtureIsWhatTheConversionMakes)
{
    // A file that cannot be opened gives no lines, which fails against the 35 objects expected
    // above. The comparison is exact text in order, so a change in the conversion's output means
    // the fixture has to be written anew.
    std::ifstream in(std::string(FEED_FIXTURES_DIR) + "/p2pquake_556_noto.ndjson");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    EXPECT_EQ(lines, feedemulator::CaptureToP2pquake(Capture(), "20240101161010"));
}

} // namespace
