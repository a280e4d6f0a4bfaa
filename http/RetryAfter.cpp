/*
 * Works out how long a Retry-After header asks the client to wait, from either a count of seconds
 * or an HTTP date. RetryAfterWait finds the header, WaitOf tells the two forms apart, and
 * ParseHttpDate tries three date layouts, with Moment checking the fields. An empty result means
 * no usable wait, while zero means the moment has already come.
 */
#include "wrenhttp/RetryAfter.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>
#include <strings.h>

namespace wrenpost {

namespace {

using namespace std::chrono;

// Upper bound for both forms of the header, so a huge number or a distant date waits one day.
constexpr milliseconds Longest = hours(24);
constexpr const char* Months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string_view Trim(std::string_view text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

std::optional<sys_seconds> Moment(int y, const char* monthName, int d, int hh, int mm, int ss)
{
    const auto month = std::find_if(std::begin(Months), std::end(Months),
                                    [monthName](const char* m) { return strcasecmp(m, monthName) == 0; });
    if (month == std::end(Months))
        return std::nullopt;
    const year_month_day date{year(y), std::chrono::month(static_cast<unsigned>(month - std::begin(Months) + 1)),
                              day(static_cast<unsigned>(d))};
    // The test on d is needed besides date.ok(), because a negative day would wrap in the cast to
    // unsigned. date.ok() refuses days such as 30 Feb. Second 60 is let through for leap seconds
    // and counts as the start of the next minute.
    if (d < 1 || !date.ok() || hh < 0 || hh > 23 || mm < 0 || mm > 59 || ss < 0 || ss > 60)
        return std::nullopt;
    return sys_days(date) + hours(hh) + minutes(mm) + seconds(ss);
}

// "Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT" or "Sun Nov  6 08:49:37 1994".
std::optional<sys_seconds> ParseHttpDate(const std::string& text, system_clock::time_point now)
{
    // Each array has room for the width in its sscanf format plus the closing null.
    char weekday[10] = {}, month[4] = {}, zone[4] = {};
    int d = 0, y = 0, hh = 0, mm = 0, ss = 0, end = -1;
    const char* const s = text.c_str();
    const int size = static_cast<int>(text.size());
    // %n stores the position only after everything before it matched, so end equal to size also
    // rules out trailing text.
    const auto inGmt = [&] { return end == size && std::string_view(zone) == "GMT"; };
    if (std::sscanf(s, "%9[A-Za-z], %2d %3[A-Za-z] %4d %2d:%2d:%2d %3s%n", weekday, &d, month, &y, &hh, &mm, &ss, zone,
                    &end) == 8 &&
        inGmt())
        return Moment(y, month, d, hh, mm, ss);
    // Reset because the attempt before may have set end and still been refused for its zone.
    end = -1;
    if (std::sscanf(s, "%9[A-Za-z], %2d-%3[A-Za-z]-%2d %2d:%2d:%2d %3s%n", weekday, &d, month, &y, &hh, &mm, &ss, zone,
                    &end) == 8 &&
        inGmt()) {
        // A two-digit year more than 50 years ahead is of the century before.
        const int thisYear = static_cast<int>(year_month_day(floor<days>(now)).year());
        const int century = thisYear / 100 * 100;
        // In 2025, "94" first becomes 2094, past 2075, and so ends as 1994; "30" stays 2030.
        y += (century + y > thisYear + 50) ? century - 100 : century;
        return Moment(y, month, d, hh, mm, ss);
    }
    end = -1;
    // This layout names no zone; its time is taken as UTC like the others.
    if (std::sscanf(s, "%3[A-Za-z] %3[A-Za-z] %2d %2d:%2d:%2d %4d%n", weekday, month, &d, &hh, &mm, &ss, &y, &end) ==
            7 &&
        end == size)
        return Moment(y, month, d, hh, mm, ss);
    return std::nullopt;
}

std::optional<milliseconds> WaitOf(std::string_view value, system_clock::time_point now)
{
    value = Trim(value);
    if (value.empty())
        return std::nullopt;
    if (std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        long long secs = 0;
        const auto [rest, error] = std::from_chars(value.data(), value.data() + value.size(), secs);
        // A number too big for long long leaves secs at 0, so the error must be tested too, or it
        // would mean no wait.
        if (error == std::errc::result_out_of_range || secs > duration_cast<seconds>(Longest).count())
            return Longest;
        return seconds(secs);
    }
    const auto when = ParseHttpDate(std::string(value), now);
    if (!when)
        return std::nullopt;
    if (*when <= now)
        return milliseconds(0);
    return std::min<milliseconds>(duration_cast<milliseconds>(*when - now), Longest);
}

} // namespace

std::optional<milliseconds> RetryAfterWait(const THttpHeaders& headers, system_clock::time_point now)
{
    // The first matching header decides, even when its value can't be read.
    for (const auto& [name, value] : headers)
        if (strcasecmp(name.c_str(), "Retry-After") == 0)
            return WaitOf(value, now);
    return std::nullopt;
}

} // namespace wrenpost
