// wrenpost-feed-emulator's command line, and the P2P objects it reads for p2p N.
#include "FeedEmulatorOptions.h"
#include "FeedEmulatorCommands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using feedemulator::EUsageError;
using feedemulator::ParseFeedEmulatorOptions;
using namespace std::chrono_literals;

namespace {

// Puts a program name in front, as main would receive it, so that the tests list options only.
feedemulator::TFeedEmulatorOptions Parse(std::vector<const char*> arguments)
{
    arguments.insert(arguments.begin(), "wrenpost-feed-emulator");
    return ParseFeedEmulatorOptions(static_cast<int>(arguments.size()), arguments.data());
}

TEST(FeedEmulatorOptionsTest, TakesTheOptionsItDocuments)
{
    const auto options =
        Parse({"--dmdata-key", "K", "--ping-interval", "250", "--pong-deadline", "900", "--record", "r.jsonl",
               "--replay", "c.ndjson", "--pace", "captured", "--p2pquake-replay", "p.json"});
    EXPECT_EQ(options.Settings.DmdataKey, "K");
    EXPECT_EQ(options.Settings.PingInterval, 250ms);
    EXPECT_EQ(options.Settings.PongDeadline, 900ms);
    EXPECT_EQ(options.Settings.RecordFile, "r.jsonl");
    EXPECT_EQ(options.Replay, "c.ndjson");
    EXPECT_EQ(options.Pace.Kind, feedemulator::TReplayPace::TKind::Captured);
    EXPECT_EQ(options.P2pquakeReplay, "p.json");
    // A pause of 0 is accepted, unlike a ping interval of 0, which is refused below.
    EXPECT_EQ(Parse({"--pace", "0"}).Pace.Pause, 0ms);
    EXPECT_TRUE(Parse({"--help"}).Help);
    const feedemulator::TFeedEmulatorSettings defaults;
    // Compared with the settings struct instead of a number, so a changed default needs no change
    // here.
    EXPECT_EQ(Parse({}).Settings.PingInterval, defaults.PingInterval);
}

TEST(FeedEmulatorOptionsTest, RefusesWhatItCannotUse)
{
    // Among the rows are a missing value, a zero interval, digits followed by a letter, a pace
    // that is neither a number nor a known word, an empty file name and an option given twice.
    const std::vector<std::vector<const char*>> bad = {
        {"--port", "1"},
        {"--ping-interval"},
        {"--ping-interval", "0"},
        {"--ping-interval", "1x"},
        {"--pace", "fast"},
        {"--record", ""},
        {"--dmdata-key", "a", "--dmdata-key", "b"},
        {"--print-p2pquake", "20240101161010"},
    };
    for (const auto& arguments : bad)
        EXPECT_THROW(Parse(arguments), EUsageError) << arguments[0];
}

TEST(FeedEmulatorOptionsTest, P2pObjectsComeAsAnArrayOrOneALine)
{
    const auto folder = std::filesystem::temp_directory_path();
    const auto array = folder / "feed-emulator-objects.json";
    const auto lines = folder / "feed-emulator-objects.ndjson";
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before it is read.
    std::ofstream(array) << "[{\"id\":\"a\",\"code\":556},\n {\"id\":\"b\",\"code\":551}]\n";
    // The empty line between the objects must be skipped, not taken as a third object or an error.
    std::ofstream(lines) << "{\"id\":\"a\",\"code\":556}\n\n{\"id\":\"b\",\"code\":551}\n";
    // One expectation serves both forms: the objects come back as compact text with id still
    // before code.
    const std::vector<std::string> expected = {R"({"id":"a","code":556})", R"({"id":"b","code":551})"};
    EXPECT_EQ(feedemulator::LoadP2pquakeObjects(array), expected);
    EXPECT_EQ(feedemulator::LoadP2pquakeObjects(lines), expected);
    // Opening the file again empties it first, so only the broken text is left.
    std::ofstream(array) << "[not json";
    EXPECT_THROW(feedemulator::LoadP2pquakeObjects(array), std::runtime_error);
    EXPECT_THROW(feedemulator::LoadP2pquakeObjects(folder / "feed-emulator-none.json"), std::runtime_error);
    std::filesystem::remove(array);
    std::filesystem::remove(lines);
}

} // namespace
