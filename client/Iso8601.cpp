/*
 * Converts between instants and ISO 8601 text, using the machine's time zone for local times.
 * Writing adds the zone's offset to the instant, splits the sum into date and time, and appends
 * that same offset. Reading goes the other way, taking the offset from the text or, when it has
 * none, from the zone. An empty value travels as a fixed zero date-time. Text that cannot be read
 * throws runtime_error, and Unix seconds out of range throw out_of_range.
 */
#include "wrenpost2/Iso8601.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <stdexcept>

namespace wrenpost {

using namespace std::chrono;

namespace {

// Stands for an unknown time: an empty value is written as midnight of this day, and that reads
// back as empty.
constexpr year_month_day ZeroDate{year{1899}, month{12}, day{30}};

struct TCivil
{
    year_month_day Date;
    hh_mm_ss<milliseconds> Time{milliseconds{0}};
};

TCivil ToCivil(sys_time<milliseconds> t)
{
    const auto d = floor<days>(t);
    return {year_month_day{d}, hh_mm_ss<milliseconds>{t - d}};
}

int StandardOffsetSeconds()
{
    // The smaller of the January and July offsets: daylight saving only ever adds.
    const std::time_t now = std::time(nullptr);
    std::tm probe{};
    localtime_r(&now, &probe);
    int best = static_cast<int>(probe.tm_gmtoff);
    for (int mon : {0, 6}) {
        std::tm t{};
        t.tm_year = probe.tm_year;
        t.tm_mon = mon;
        t.tm_mday = 1;
        // Noon keeps clear of clock changes around midnight, and -1 below lets mktime find out
        // whether daylight saving applies.
        t.tm_hour = 12;
        t.tm_isdst = -1;
        const std::time_t when = std::mktime(&t);
        std::tm local{};
        if (when != -1 && localtime_r(&when, &local) && local.tm_gmtoff < best)
            best = static_cast<int>(local.tm_gmtoff);
    }
    return best;
}

std::string OffsetText(int offsetSeconds)
{
    if (offsetSeconds == 0)
        return "Z";
    // The sign is taken apart from the hours so that half an hour west still shows it: -1800 gives
    // "-00:30".
    const char sign = offsetSeconds < 0 ? '-' : '+';
    const int minutes = std::abs(offsetSeconds) / 60;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%c%02d:%02d", sign, minutes / 60, minutes % 60);
    return buf;
}

std::string CivilText(const TCivil& c)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d.%03d", static_cast<int>(c.Date.year()),
                  static_cast<unsigned>(c.Date.month()), static_cast<unsigned>(c.Date.day()),
                  static_cast<int>(c.Time.hours().count()), static_cast<int>(c.Time.minutes().count()),
                  static_cast<int>(c.Time.seconds().count()), static_cast<int>(c.Time.subseconds().count()));
    return buf;
}

// Local civil time -> instant, by fixed-point iteration over the zone's offset.
TTimePoint LocalToInstant(sys_time<milliseconds> localAsIfUtc)
{
    // The first offset is looked up as if the local time were UTC, which can fall on the wrong
    // side of a clock change; the second, at the guess, corrects it. Where +1 becomes +2 at 01:00
    // UTC, local 01:30 first gets +2 and the guess 23:30 of the day before; there the offset is
    // +1, giving 00:30 UTC.
    TTimePoint guess = localAsIfUtc - seconds{LocalOffsetSeconds(localAsIfUtc)};
    return localAsIfUtc - seconds{LocalOffsetSeconds(guess)};
}

// The offset as the documents write it, in whole minutes: a zone's offset of long ago may hold
// seconds, and the written time must then agree with the written offset.
int WrittenOffsetSeconds(TTimePoint moment)
{
    // An offset of 1172 seconds becomes 1140, written "+00:19".
    return LocalOffsetSeconds(moment) / 60 * 60;
}

[[noreturn]] void Invalid(const std::string& text)
{
    throw std::runtime_error("\"" + text + "\" is not a valid ISO 8601 date");
}

// Walks the text once from left to right. Accept moves on only when the character matches, while
// the digit readers throw when digits are missing, so the parser needs no checks after them.
class TScanner
{
public:
    TScanner(const std::string& text) : FText(text) {}

    bool AtEnd() const { return FPos == FText.size(); }
    bool Accept(char c)
    {
        if (!AtEnd() && FText[FPos] == c) {
            ++FPos;
            return true;
        }
        return false;
    }
    // The null character at the end lets callers compare without asking AtEnd first.
    char Peek() const { return AtEnd() ? '\0' : FText[FPos]; }
    int Digits(std::size_t count)
    {
        int value = 0;
        for (std::size_t i = 0; i < count; ++i) {
            if (AtEnd() || FText[FPos] < '0' || FText[FPos] > '9')
                Invalid(FText);
            value = value * 10 + (FText[FPos++] - '0');
        }
        return value;
    }
    // Fraction of a second: any number of digits, kept to milliseconds.
    int Milliseconds()
    {
        // ".5" gives 500 and ".1239" gives 123: digits past the third are read over, not rounded.
        int value = 0;
        int digits = 0;
        while (!AtEnd() && FText[FPos] >= '0' && FText[FPos] <= '9') {
            if (digits < 3)
                value = value * 10 + (FText[FPos] - '0');
            ++digits;
            ++FPos;
        }
        if (digits == 0)
            Invalid(FText);
        for (; digits < 3; ++digits)
            value *= 10;
        return value;
    }

private:
    // A reference, not a copy: the text must outlive the scanner.
    const std::string& FText;
    std::size_t FPos = 0;
};

} // namespace

int LocalOffsetSeconds(TTimePoint moment)
{
    const auto secs = floor<seconds>(moment).time_since_epoch().count();
    const std::time_t t = static_cast<std::time_t>(secs);
    std::tm local{};
    if (!localtime_r(&t, &local))
        return StandardOffsetSeconds();
    // LMT is local mean time, from before a zone had a standard one; the present standard offset
    // stands in for it.
    if (local.tm_zone && std::strcmp(local.tm_zone, "LMT") == 0)
        return StandardOffsetSeconds();
    return static_cast<int>(local.tm_gmtoff);
}

std::string FormatIso8601Local(const TLocalDateTime& value)
{
    if (!value) {
        // The offset is only appended here, not added: the zero date-time reads the same in every
        // zone.
        const int offset = StandardOffsetSeconds();
        return CivilText({ZeroDate, hh_mm_ss<milliseconds>{milliseconds{0}}}) + OffsetText(offset);
    }
    const int offset = WrittenOffsetSeconds(*value);
    return CivilText(ToCivil(*value + seconds{offset})) + OffsetText(offset);
}

std::string FormatIso8601UtcSeconds(int64_t unixSeconds)
{
    // Years 1..9999 keep the four-digit form; anything else is not a real reset time.
    constexpr int64_t Min = -62135596800LL; // 0001-01-01T00:00:00Z
    constexpr int64_t Max = 253402300799LL; // 9999-12-31T23:59:59Z
    if (unixSeconds < Min || unixSeconds > Max)
        throw std::out_of_range("Unix time " + std::to_string(unixSeconds) + " is out of range");
    return CivilText(ToCivil(sys_time<milliseconds>{seconds{unixSeconds}})) + "Z";
}

TLocalDateTime ParseIso8601(const std::string& text)
{
    TScanner s(text);
    const int y = s.Digits(4);
    if (!s.Accept('-'))
        Invalid(text);
    const int mo = s.Digits(2);
    if (!s.Accept('-'))
        Invalid(text);
    const int d = s.Digits(2);
    int h = 0, mi = 0, sec = 0, ms = 0;
    // The time may be missing, which means midnight, and so may its seconds.
    if (s.Accept('T') || s.Accept(' ')) {
        h = s.Digits(2);
        if (!s.Accept(':'))
            Invalid(text);
        mi = s.Digits(2);
        if (s.Accept(':')) {
            sec = s.Digits(2);
            if (s.Accept('.') || s.Accept(','))
                ms = s.Milliseconds();
        }
    }
    // Stays empty when the text names no offset, which is not the same as 0: the time is then
    // local, not UTC.
    std::optional<int> offset;
    if (s.Accept('Z')) {
        offset = 0;
    } else if (s.Peek() == '+' || s.Peek() == '-') {
        const int sign = s.Peek() == '-' ? -1 : 1;
        s.Accept(s.Peek());
        const int oh = s.Digits(2);
        int om = 0;
        // Takes "+09:00", "+0900" and "+09"; after a colon the minutes must follow.
        if (s.Accept(':') || (!s.AtEnd()))
            om = s.Digits(2);
        if (oh > 23 || om > 59)
            Invalid(text);
        offset = sign * (oh * 3600 + om * 60);
    }
    if (!s.AtEnd())
        Invalid(text);

    const year_month_day date{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    // The ranges are checked here since the scanner only counts digits; ok() refuses days such as
    // 30 February, and a leap second's 60 is refused too.
    if (!date.ok() || h > 23 || mi > 59 || sec > 59)
        Invalid(text);
    const sys_time<milliseconds> civil = sys_days{date} + hours{h} + minutes{mi} + seconds{sec} + milliseconds{ms};
    // The form an unknown time is written in: the zero date-time with the machine's offset. In
    // 1899 many zones kept another offset, so the moment alone would not tell it.
    if (offset && civil == sys_days{ZeroDate} && *offset / 60 == StandardOffsetSeconds() / 60)
        return std::nullopt;

    // 09:00 with "+09:00" becomes 00:00 UTC.
    const TTimePoint instant = offset ? civil - seconds{*offset} : LocalToInstant(civil);
    // The same whole-minute offset as in writing, so the checks below see the date that would be
    // written.
    const TCivil local = ToCivil(instant + seconds{WrittenOffsetSeconds(instant)});
    // Written back, a moment outside years 0-9999 would not have its four-digit year.
    if (local.Date.year() < year{0} || local.Date.year() > year{9999})
        Invalid(text);
    // A moment that reads locally as the zero date-time counts as unknown too, whatever offset it
    // came with.
    if (local.Date == ZeroDate && local.Time.to_duration() == milliseconds{0})
        return std::nullopt;
    return instant;
}

} // namespace wrenpost
