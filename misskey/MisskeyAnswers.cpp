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

bool IsPermanentRefusal(long status, const TMisskeyError& error)
{
    if (status == 401 || status == 403)
        return true;
    // 400 names a fault of the request; a busy server answers 429 or 5xx instead.
    return status == 400 && error.Code != "RATE_LIMIT_EXCEEDED";
}

} // namespace misskey
