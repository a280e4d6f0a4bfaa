/*
 * Measures and checks text for posts: counts graphemes with ICU, tells whether an offset falls
 * between UTF-8 characters, and checks the form of a datetime. Nothing is shared between calls,
 * and a failure inside ICU is thrown rather than returned as a count.
 */
#include "BlueskyText.h"

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <chrono>
#include <memory>
#include <stdexcept>

namespace emulator {
namespace {

bool Digits(std::string_view text, std::size_t at, std::size_t count, int& value)
{
    // Callers rely on this: success proves that the text reaches at least to at + count.
    if (at + count > text.size())
        return false;
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

// "+09:00" or "-05:30" at the end of the text.
bool IsOffset(std::string_view zone)
{
    int hours = 0, minutes = 0;
    return zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && Digits(zone, 1, 2, hours) && zone[3] == ':' &&
           Digits(zone, 4, 2, minutes) && hours <= 23 && minutes <= 59;
}

} // namespace

std::size_t GraphemeCount(std::string_view utf8)
{
    UErrorCode status = U_ZERO_ERROR;
    UText* text = utext_openUTF8(nullptr, utf8.data(), static_cast<int64_t>(utf8.size()), &status);
    std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // ICU calls pass on an earlier failure in status, so one check covers opening the text and
    // creating the iterator.
    if (U_SUCCESS(status))
        breaks->setText(text, status);
    std::size_t count = 0;
    if (U_SUCCESS(status))
        while (breaks->next() != icu::BreakIterator::DONE)
            ++count;
    // The iterator goes before the text it reads from, and both are released before the throw
    // below.
    breaks.reset();
    utext_close(text);
    if (U_FAILURE(status))
        throw std::runtime_error(std::string("grapheme breaks: ") + u_errorName(status));
    return count;
}

bool IsUtf8Boundary(std::string_view utf8, std::size_t offset)
{
    // A byte of the form 10xxxxxx continues a character, so an offset there would split it. The
    // end of the text counts as a boundary.
    return offset <= utf8.size() &&
           (offset == utf8.size() || (static_cast<unsigned char>(utf8[offset]) & 0xC0) != 0x80);
}

bool IsDateTime(std::string_view text)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // The order matters: substr throws when its start lies past the end, and each Digits before it
    // proves the text is long enough.
    if (!Digits(text, 0, 4, year) || text.substr(4, 1) != "-" || !Digits(text, 5, 2, month) ||
        text.substr(7, 1) != "-" || !Digits(text, 8, 2, day) || text.substr(10, 1) != "T" ||
        !Digits(text, 11, 2, hour) || text.substr(13, 1) != ":" || !Digits(text, 14, 2, minute) ||
        text.substr(16, 1) != ":" || !Digits(text, 17, 2, second))
        return false;
    const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                                           std::chrono::day(static_cast<unsigned>(day))};
    // ok() knows month lengths and leap years, so 2023-02-29 is refused. Second 60 is let through
    // for leap seconds.
    if (!date.ok() || hour > 23 || minute > 59 || second > 60)
        return false;
    // The length of "2024-05-01T12:30:45", which the checks above have proved present.
    std::size_t at = 19;
    if (text.substr(at, 1) == ".") {
        const std::size_t fraction = ++at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9')
            ++at;
        // A point needs at least one digit after it; there is no upper limit on digits.
        if (at == fraction)
            return false;
    }
    const std::string_view zone = text.substr(at);
    // A zone is required, so text ending after the seconds is refused, as is a lower-case "z".
    return zone == "Z" || IsOffset(zone);
}

} // namespace emulator
