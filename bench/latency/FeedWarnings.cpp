#include "FeedWarnings.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace latencybench {
namespace {

using TSystemClock = std::chrono::system_clock;

// Japan's time of `at` as strftime writes it, and the milliseconds past the second.
std::string JapanTime(TSystemClock::time_point at, const char* format, int* ms = nullptr)
{
    const auto sinceEpoch = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(sinceEpoch / 1000 + 9 * 3600);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[64];
    std::strftime(text, sizeof text, format, &parts);
    if (ms)
        *ms = static_cast<int>(sinceEpoch % 1000);
    return text;
}

} // namespace

std::vector<feedemulator::TDmdataTelegram> DmdataWarnings(std::size_t count)
{
    std::vector<feedemulator::TDmdataTelegram> telegrams =
        feedemulator::LoadDmdataCapture(std::filesystem::path(FEED_CAPTURE_DIR) / "dmdata_noto_series.ndjson");
    if (telegrams.size() < count)
        throw std::runtime_error("the capture holds " + std::to_string(telegrams.size()) + " telegrams, fewer than " +
                                 std::to_string(count));
    telegrams.resize(count);
    return telegrams;
}

TP2pquakeWarnings::TP2pquakeWarnings()
{
    const std::string path = std::string(FEED_EXAMPLE_DIR) + "/p2pquake_556_example.json";
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    FExample.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // An earthquake of this run's own, named as the agency names one: by its detection time.
    FEventId = JapanTime(TSystemClock::now(), "%Y%m%d%H%M%S");
}

std::string TP2pquakeWarnings::Next()
{
    nlohmann::ordered_json object = nlohmann::ordered_json::parse(FExample);
    ++FSerial;
    const auto now = TSystemClock::now();
    int ms = 0;
    const std::string time = JapanTime(now, "%Y/%m/%d %H:%M:%S", &ms);
    char millis[8];
    std::snprintf(millis, sizeof millis, ".%03d", ms);
    // 24 hex digits, as the service's ids are.
    char id[32];
    std::snprintf(id, sizeof id, "%08llx%016x",
                  static_cast<unsigned long long>(
                      std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count() & 0xffffffff),
                  static_cast<unsigned>(FSerial));
    object["id"] = id;
    object["time"] = time + millis;
    object["issue"]["eventId"] = FEventId;
    object["issue"]["serial"] = std::to_string(FSerial);
    return object.dump();
}

} // namespace latencybench
