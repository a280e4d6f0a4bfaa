#include "Reports.h"
#include "wrenpost2/TWrenpost2ClassUnit.h"

#include <charconv>
#include <cstring>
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

std::optional<int64_t> WholeNumber(const std::string& text)
{
    try {
        return ParseInt64(Trim(text));
    } catch (const std::invalid_argument&) {
        return std::nullopt;
    }
}

// The window a header's name belongs to and which of its figures it gives, or null.
std::optional<int64_t>* FigureOf(TRateLimits& limits, const std::string& name)
{
    static constexpr struct
    {
        const char* Prefix;
        TRateWindow TRateLimits::*Window;
    } windows[] = {{"x-rate-limit-", &TRateLimits::Endpoint},
                   {"x-app-limit-24hour-", &TRateLimits::App24h},
                   {"x-user-limit-24hour-", &TRateLimits::User24h}};
    for (const auto& [prefix, member] : windows) {
        const std::size_t length = std::strlen(prefix);
        if (name.size() <= length || strncasecmp(name.c_str(), prefix, length) != 0)
            continue;
        TRateWindow& window = limits.*member;
        const char* figure = name.c_str() + length;
        if (strcasecmp(figure, "limit") == 0)
            return &window.Limit;
        if (strcasecmp(figure, "remaining") == 0)
            return &window.Remaining;
        if (strcasecmp(figure, "reset") == 0)
            return &window.Reset;
    }
    return nullptr;
}

} // namespace

void TRateLimits::TakeNewer(const TRateLimits& newer)
{
    for (TRateWindow TRateLimits::*window : {&TRateLimits::Endpoint, &TRateLimits::App24h, &TRateLimits::User24h})
        if ((newer.*window).Told())
            this->*window = newer.*window;
}

TRateLimits ReadRateLimits(const THttpHeaders& headers)
{
    TRateLimits limits;
    for (const auto& [name, value] : headers)
        if (std::optional<int64_t>* figure = FigureOf(limits, name))
            *figure = WholeNumber(value);
    return limits;
}

std::optional<std::chrono::milliseconds> UntilRateLimitReset(const TRateLimits& limits, TTimePoint now)
{
    using namespace std::chrono;
    constexpr milliseconds Longest = hours(24);
    std::optional<int64_t> reset;
    for (const TRateWindow* window : {&limits.Endpoint, &limits.App24h, &limits.User24h})
        if (window->Remaining == 0 && window->Reset && (!reset || *window->Reset > *reset))
            reset = window->Reset;
    if (!reset)
        reset = limits.Endpoint.Reset;
    if (!reset)
        return std::nullopt;
    // Compared in seconds first: any number may come, and in milliseconds it could overflow.
    const long long nowSeconds = floor<seconds>(now).time_since_epoch().count();
    if (*reset <= nowSeconds)
        return milliseconds(0);
    if (*reset > nowSeconds + duration_cast<seconds>(Longest).count())
        return Longest;
    return TTimePoint(seconds(*reset)) - now;
}

std::optional<std::chrono::milliseconds> UntilRateLimitReset(const THttpHeaders& headers, TTimePoint now)
{
    return UntilRateLimitReset(ReadRateLimits(headers), now);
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
