#include "Reports.h"
#include "wrenpost2/TWrenpost2ClassUnit.h"

#include <charconv>
#include <strings.h>

namespace wrenpost {

namespace {

std::string Trim(const std::string& s)
{
    std::size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ')
        ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ')
        --e;
    return s.substr(b, e - b);
}

int64_t ParseInt64(const std::string& text)
{
    const char* first = text.data();
    const char* last = first + text.size();
    if (first != last && *first == '+')
        ++first;
    int64_t value = 0;
    const auto [end, ec] = std::from_chars(first, last, value);
    if (first == last || ec != std::errc() || end != last)
        throw std::invalid_argument("'" + text + "' is not a valid integer value");
    return value;
}

} // namespace

std::optional<std::chrono::milliseconds> UntilRateLimitReset(const THttpHeaders& headers, TTimePoint now)
{
    using namespace std::chrono;
    constexpr milliseconds Longest = hours(24);
    for (const auto& [name, value] : headers) {
        if (strcasecmp(name.c_str(), "x-rate-limit-reset") != 0)
            continue;
        long long resetSeconds = 0;
        const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), resetSeconds);
        if (ec != std::errc() || end != value.data() + value.size())
            return std::nullopt;
        // Compared in seconds first: any number may come, and in milliseconds it could overflow.
        const long long nowSeconds = floor<seconds>(now).time_since_epoch().count();
        if (resetSeconds <= nowSeconds)
            return milliseconds(0);
        if (resetSeconds > nowSeconds + duration_cast<seconds>(Longest).count())
            return Longest;
        return TTimePoint(seconds(resetSeconds)) - now;
    }
    return std::nullopt;
}

void TWrenpost2::LogRateLimit(const THttpHeaders& headers)
{
    if (headers.empty())
        return;
    FRateLimit.clear();
    std::string limit, remaining;
    try {
        for (const auto& [name, rawValue] : headers) {
            if (name.find('x') == std::string::npos || name.find("-limit-") == std::string::npos)
                continue;
            const std::string value = Trim(rawValue);
            if (name.find("-reset") != std::string::npos) {
                if (!value.empty())
                    FRateLimit += name + "=" + FormatIso8601UtcSeconds(ParseInt64(value)) + "\r\n";
            } else {
                FRateLimit += name + "=" + value + "\r\n";
            }
            if (name == "x-app-limit-24hour-limit")
                limit = value;
            else if (name == "x-app-limit-24hour-remaining")
                remaining = value;
        }
        if (FHostSettings.IsPostingConfig())
            FRateLimitStr = remaining + " / " + limit;
    } catch (const std::exception& e) {
        ReportError(FHostSettings, "TWrenpost2.LogRateLimit", e.what());
    }
}

} // namespace wrenpost
