#include "misskey/MisskeyAnswers.h"

#include <nlohmann/json.hpp>

namespace misskey {

namespace {

nlohmann::json Parsed(const std::string& body)
{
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
    const nlohmann::json doc = Parsed(body);
    if (!doc.is_array())
        return std::nullopt;
    const std::string wanted = Trimmed(text);
    for (const nlohmann::json& note : doc) {
        if (!note.is_object() || StringAt(note, "replyId") != replyId)
            continue;
        const auto kept = note.find("text");
        if (kept == note.end() || !kept->is_string() || Trimmed(kept->get<std::string>()) != wanted)
            continue;
        if (std::optional<std::string> id = NonEmptyId(note))
            return id;
    }
    return std::nullopt;
}

bool IsPermanentRefusal(long status, const TMisskeyError& error)
{
    if (status == 401 || status == 403)
        return true;
    // 400 names a fault of the request; a busy server answers 429 or 5xx instead.
    return status == 400 && error.Code != "RATE_LIMIT_EXCEEDED";
}

} // namespace misskey
