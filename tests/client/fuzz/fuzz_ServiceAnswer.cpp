// An answer of the upload or post requests as the library reads it: header lines ("Name: value"),
// an empty line, then the body. The headers go through the rate-limit readings, the body through
// the text form and the readers of the media identifier and the processing information of both
// upload protocols. The body's first line is also sent round through the library's own JSON
// writer as a media identifier and a wait, and must come back unchanged.
#include "FuzzErrors.h"

#include "MediaUploadWire.h"
#include "wrenpost2/HttpText.h"
#include "wrenpost2/Iso8601.h"
#include "wrenpost2/JsonText.h"
#include "wrenpost2/TWrenpost2ClassUnit.h"

#include <charconv>
#include <climits>
#include <cstdint>
#include <string>
#include <string_view>

using namespace wrenpost;

namespace {

THttpHeaders ReadHeaders(std::string_view head)
{
    THttpHeaders headers;
    while (!head.empty()) {
        const std::size_t end = head.find('\n');
        std::string_view line = head.substr(0, end);
        head.remove_prefix(end == std::string_view::npos ? head.size() : end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // No name a server can send holds "=" (it is no token character).
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || line.substr(0, colon).find('=') != std::string_view::npos)
            continue;
        std::string_view value = line.substr(colon + 1);
        value.remove_prefix(std::min(value.find_first_not_of(" \t"), value.size()));
        headers.emplace_back(line.substr(0, colon), value);
    }
    return headers;
}

const TJson* Member(const TJson& json, std::initializer_list<const char*> path)
{
    const TJson* node = &json;
    for (const char* name : path) {
        if (!node->is_object() || !node->contains(name))
            return nullptr;
        node = &(*node)[name];
    }
    return node;
}

// The rate-limit lines name only rate-limit headers, and a reset time reads back as the moment sent.
void CheckRateLimit(const THttpHeaders& headers)
{
    int& errors = clientfuzz::ErrorCount();
    const int errorsBefore = errors;
    TWrenpost2 client(clientfuzz::Host());
    client.LogRateLimit(headers);
    if (errors - errorsBefore > 1)
        __builtin_trap();
    const std::string rateLimit = client.RateLimit();
    std::string_view lines = rateLimit;
    while (!lines.empty()) {
        const std::size_t end = lines.find("\r\n");
        const std::size_t equals = lines.find('=');
        if (end == std::string_view::npos || equals > end)
            __builtin_trap();
        const std::string name(lines.substr(0, equals));
        const std::string_view value = lines.substr(equals + 1, end - equals - 1);
        lines.remove_prefix(end + 2);
        if (name.find("-limit-") == std::string::npos)
            __builtin_trap();
        if (name.find("-reset") == std::string::npos)
            continue;
        // A header may come twice; the line stands for one of them.
        bool matches = false;
        const TLocalDateTime read = ParseIso8601(std::string(value));
        for (const auto& [headerName, headerValue] : headers) {
            if (headerName != name)
                continue;
            std::string_view number = headerValue;
            while (!number.empty() && static_cast<unsigned char>(number.front()) <= ' ')
                number.remove_prefix(1);
            if (!number.empty() && number.front() == '+')
                number.remove_prefix(1);
            int64_t sent = 0;
            std::from_chars(number.data(), number.data() + number.size(), sent);
            matches =
                matches || (read && std::chrono::floor<std::chrono::seconds>(*read).time_since_epoch().count() == sent);
        }
        if (!matches)
            __builtin_trap();
    }
}

// The wait before a 429 is sent again: never negative, never past a day, and otherwise exact.
void CheckResetWait(const THttpHeaders& headers)
{
    using namespace std::chrono;
    const TTimePoint now = TTimePoint(seconds(1709283900)) + milliseconds(250);
    const std::optional<milliseconds> wait = UntilRateLimitReset(headers, now);
    if (!wait)
        return;
    if (*wait < milliseconds(0) || *wait > hours(24))
        __builtin_trap();
    if (*wait > milliseconds(0) && *wait < hours(24) &&
        (now + *wait).time_since_epoch() % seconds(1) != milliseconds(0))
        __builtin_trap();
}

void CheckUploadAnswer(const std::string& text)
{
    const TJson json = TJson::parse(text, nullptr, false);
    for (const TMediaUploadApi api : {TMediaUploadApi::v1_1, TMediaUploadApi::v2}) {
        const auto wire = MediaUploadWire(api);
        const std::string id = wire->MediaId(text);
        const TJson* member =
            json.is_discarded()
                ? nullptr
                : Member(json, api == TMediaUploadApi::v2 ? std::initializer_list<const char*>{"data", "id"}
                                                          : std::initializer_list<const char*>{"media_id_string"});
        // A string identifier is taken as it is; a number by its digits; nothing else is one.
        if (member && member->is_string() ? id != member->get<std::string>()
                                          : (member && member->is_number() ? id != member->dump() : false))
            __builtin_trap();
        if (!member && !id.empty())
            __builtin_trap();
        const std::string state = ReadJsonText(text, wire->ProcessingInfoPath() + ".state").Text;
        const TJson* stateMember = json.is_discarded()          ? nullptr
                                   : api == TMediaUploadApi::v2 ? Member(json, {"data", "processing_info", "state"})
                                                                : Member(json, {"processing_info", "state"});
        if (stateMember && stateMember->is_string() && state != stateMember->get<std::string>())
            __builtin_trap();
    }
    // The wait before a status query: a whole number that fits, else none.
    const int wait = CheckAfterSecs(text);
    const TJson* secs = json.is_discarded() ? nullptr : Member(json, {"processing_info", "check_after_secs"});
    const bool fits =
        secs && (secs->is_number_unsigned()
                     ? secs->get<uint64_t>() <= INT_MAX
                     : secs->is_number_integer() && secs->get<int64_t>() >= INT_MIN && secs->get<int64_t>() <= INT_MAX);
    if (fits ? wait != secs->get<int64_t>() : wait != 0)
        __builtin_trap();
}

// The library's own answer shapes read back to what was put in.
void CheckRoundTrip(const std::string& line, int wait)
{
    const std::string v1 =
        TJsonObjectWriter()
            .Add("media_id_string", line)
            .AddRaw("processing_info",
                    TJsonObjectWriter().Add("state", "pending").AddRaw("check_after_secs", std::to_string(wait)).Text())
            .Text();
    const std::string v2 = TJsonObjectWriter()
                               .AddRaw("data", TJsonObjectWriter().Add("id", line).Add("media_key", "3_" + line).Text())
                               .Text();
    if (MediaUploadWire(TMediaUploadApi::v1_1)->MediaId(v1) != line ||
        MediaUploadWire(TMediaUploadApi::v2)->MediaId(v2) != line || CheckAfterSecs(v1) != wait)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::size_t split = input.find("\n\n");
    std::size_t bodyAt = split == std::string_view::npos ? split : split + 2;
    if (const std::size_t crlf = input.find("\r\n\r\n"); crlf != std::string_view::npos && crlf < split) {
        split = crlf;
        bodyAt = crlf + 4;
    }
    const THttpHeaders headers = ReadHeaders(input.substr(0, split));
    const std::string body(split == std::string_view::npos ? std::string_view() : input.substr(bodyAt));

    CheckRateLimit(headers);
    CheckResetWait(headers);
    const std::string text = StreamToText(body);
    CheckUploadAnswer(text);

    const std::string firstLine = text.substr(0, text.find("\r\n"));
    int wait = 0;
    std::from_chars(input.data(), input.data() + std::min<std::size_t>(size, 10), wait);
    CheckRoundTrip(firstLine, wait);
    return 0;
}
