/*
 * Turns the JSON bodies of a Misskey server into plain values, and judges by status and error code
 * whether a refusal is final. Each reader parses the body without exceptions, checks the shape
 * before it looks inside, and answers with an empty value when something is missing or of the
 * wrong type. FindNotes builds on the same helpers and on ReadIsoTime to pick, from a list of
 * notes, those that match a text and a reply target.
 */
#include "misskey/MisskeyAnswers.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <chrono>

namespace misskey {

namespace {

nlohmann::json Parsed(const std::string& body)
{
    // With exceptions off, a body that is not JSON gives a discarded value, which is neither
    // object nor array, so the callers' shape checks turn it away.
    return nlohmann::json::parse(body, nullptr, false);
}

std::string StringAt(const nlohmann::json& object, const char* key)
{
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

std::optional<std::string> NonEmptyId(const nlohmann::json& object)
{
    if (!object.is_object())
        return std::nullopt;
    std::string id = StringAt(object, "id");
    if (id.empty())
        return std::nullopt;
    return id;
}

// The server trims the text it keeps.
std::string Trimmed(const std::string& text)
{
    constexpr const char* Space = " \t\r\n\v\f";
    const std::size_t first = text.find_first_not_of(Space);
    // The early answer for blank text keeps npos out of substr. For " ab \n" first is 1 and the
    // last kept position 2, so 2 characters remain: "ab".
    return first == std::string::npos ? std::string() : text.substr(first, text.find_last_not_of(Space) - first + 1);
}

} // namespace

TMisskeyError ReadError(const std::string& body)
{
    const nlohmann::json doc = Parsed(body);
    if (!doc.is_object())
        return {};
    const auto error = doc.find("error");
    if (error == doc.end() || !error->is_object())
        return {};
    return {StringAt(*error, "code"), StringAt(*error, "message"), StringAt(*error, "id")};
}

std::optional<int> ReadMaxNoteTextLength(const std::string& body)
{
    const nlohmann::json doc = Parsed(body);
    if (!doc.is_object())
        return std::nullopt;
    const auto found = doc.find("maxNoteTextLength");
    if (found == doc.end() || !found->is_number_integer())
        return std::nullopt;
    const auto value = found->get<long long>();
    // The bounds make the cast to int lossless; an unsigned number too large for long long wraps
    // to a negative one and is refused here too.
    if (value <= 0 || value > 1'000'000)
        return std::nullopt;
    return static_cast<int>(value);
}

std::optional<std::string> ReadDriveFileId(const std::string& body)
{
    return NonEmptyId(Parsed(body));
}

std::optional<std::string> ReadCreatedNoteId(const std::string& body)
{
    const nlohmann::json doc = Parsed(body);
    if (!doc.is_object())
        return std::nullopt;
    const auto note = doc.find("createdNote");
    return note == doc.end() ? std::nullopt : NonEmptyId(*note);
}

std::optional<std::string> ReadOwnerId(const std::string& body)
{
    const nlohmann::json doc = Parsed(body);
    if (!doc.is_object())
        return std::nullopt;
    const auto note = doc.find("createdNote");
    // A created note carries its owner inside createdNote, other answers at the top level. This is
    // a reference into doc, so doc must outlive it.
    const nlohmann::json& made = note != doc.end() && note->is_object() ? *note : doc;
    std::string id = StringAt(made, "userId");
    if (id.empty())
        return std::nullopt;
    return id;
}

std::optional<std::string> ReadAccountId(const std::string& body)
{
    return NonEmptyId(Parsed(body));
}

std::optional<std::string> FindNote(const std::string& body, const std::string& text, const std::string& replyId)
{
    const std::vector<TListedNote> found = FindNotes(body, text, replyId);
    return found.empty() ? std::nullopt : std::optional<std::string>(found.front().Id);
}

std::vector<TListedNote> FindNotes(const std::string& body, const std::string& text, const std::string& replyId)
{
    std::vector<TListedNote> found;
    const nlohmann::json doc = Parsed(body);
    if (!doc.is_array())
        return found;
    const std::string wanted = Trimmed(text);
    for (const nlohmann::json& note : doc) {
        // A missing or null replyId reads as empty, so an empty replyId matches just the notes
        // that answer no other.
        if (!note.is_object() || StringAt(note, "replyId") != replyId)
            continue;
        const auto kept = note.find("text");
        if (kept == note.end() || !kept->is_string() || Trimmed(kept->get<std::string>()) != wanted)
            continue;
        std::optional<std::string> id = NonEmptyId(note);
        if (!id)
            continue;
        // A note with an unreadable time stays in the list without one; the caller decides whether
        // it can do without.
        TListedNote listed{std::move(*id), ReadIsoTime(StringAt(note, "createdAt")), {}};
        // An entry that is not a string is kept as its JSON text rather than dropped, so that
        // lists compared later do not look equal by omission.
        if (const auto files = note.find("fileIds"); files != note.end() && files->is_array())
            for (const nlohmann::json& file : *files)
                listed.FileIds.push_back(file.is_string() ? file.get<std::string>() : file.dump());
        found.push_back(std::move(listed));
    }
    return found;
}

// Gives milliseconds since 1970 in UTC: "1970-01-02T00:00:01.5Z" is 1 day, 1 s and 500 ms, so
// 86,401,500.
std::optional<long long> ReadIsoTime(const std::string& text)
{
    std::size_t at = 0;
    // Reads exactly `digits` digits and the separator after them, moving the shared position `at`;
    // the calls below must therefore stay in the order of the text. '\0' stands for no separator.
    auto number = [&](std::size_t digits, char after) -> std::optional<int> {
        int value = 0;
        for (std::size_t i = 0; i < digits; ++i, ++at) {
            if (at >= text.size() || !std::isdigit(static_cast<unsigned char>(text[at])))
                return std::nullopt;
            value = value * 10 + (text[at] - '0');
        }
        if (after != '\0' && (at >= text.size() || text[at++] != after))
            return std::nullopt;
        return value;
    };
    const auto year = number(4, '-'), month = number(2, '-'), day = number(2, 'T');
    const auto hour = number(2, ':'), minute = number(2, ':'), second = number(2, '\0');
    // Second 60 is let through for leap seconds; the sum below carries it into the next minute.
    if (!year || !month || !day || !hour || !minute || !second || *hour > 23 || *minute > 59 || *second > 60)
        return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                                           std::chrono::day(static_cast<unsigned>(*day))};
    // Refuses dates the calendar lacks, such as month 13 or 30 February.
    if (!date.ok())
        return std::nullopt;
    long long millis = 0;
    if (at < text.size() && text[at] == '.') {
        // The first digit counts 100 ms, the next 10, then 1; after that scale is 0, so ".1239"
        // gives 123 and finer digits are cut.
        long long scale = 100;
        for (++at; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at, scale /= 10)
            millis += (text[at] - '0') * scale;
    }
    // Exactly one character, the Z, may remain: a time with an offset such as "+09:00" is refused,
    // not misread as UTC.
    if (at + 1 != text.size() || text[at] != 'Z')
        return std::nullopt;
    const long long days = std::chrono::sys_days(date).time_since_epoch().count();
    return ((days * 24 + *hour) * 60 + *minute) * 60'000LL + *second * 1000LL + millis;
}

bool IsPermanentRefusal(long status, const TMisskeyError& error)
{
    // These two are final whatever error code the body carries.
    if (status == 401 || status == 403)
        return true;
    // 400 names a fault of the request; a busy server answers 429 or 5xx instead.
    return status == 400 && error.Code != "RATE_LIMIT_EXCEEDED";
}

} // namespace misskey
