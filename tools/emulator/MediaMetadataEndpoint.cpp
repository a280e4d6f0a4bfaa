/*
 * Checks a request that sets media metadata and stores its alt text in the shared uploads. The
 * checks run from the outside in: method, content type, JSON shape, names, id and text, and the
 * first that fails decides the refusal. The store is touched only after all of them pass, so a
 * refused request changes nothing. The answer repeats the id and text that were stored.
 */
#include "MediaMetadataEndpoint.h"

#include "ServiceAnswers.h"
#include "WireText.h"

#include <nlohmann/json.hpp>

#include <set>

namespace emulator {
namespace {

constexpr std::size_t LongestAltText = 1000; // code points

// The metadata kinds the endpoint takes; only alt text is kept.
const std::set<std::string> KnownMetadata = {
    "alt_text",           "allow_download_status", "audience_policy", "content_expiration", "domain_restrictions",
    "found_media_origin", "geo_coordinates",       "management_info", "preview_image",      "sensitive_media_warning",
    "shared_info",        "sticker_info",          "upload_source"};

} // namespace

TCannedResponse AnswerMediaMetadata(TMediaUploads& uploads, const TRecordedRequest& request)
{
    if (request.Method != "POST")
        return InvalidRequest("Only POST sets media metadata.");
    const std::string* type = FindHeader(request.Headers, "Content-Type");
    // Only the start is compared, so a type with parameters such as "application/json;
    // charset=utf-8" is accepted.
    if (!type || !StartsWithNoCase(*type, "application/json"))
        return InvalidRequest("The body must be JSON (Content-Type application/json).");
    // With exceptions turned off, malformed text gives a discarded value instead of a throw, and
    // the next test catches it.
    const nlohmann::json body = nlohmann::json::parse(request.Body, nullptr, false);
    if (body.is_discarded() || !body.is_object())
        return InvalidRequest("The request body is not a JSON object.");
    for (const auto& [name, value] : body.items())
        if (name != "id" && name != "metadata")
            return InvalidRequest("$." + name + ": is not defined in the schema.");
    const auto id = body.find("id");
    // The type test must stay first, because get<std::string> throws on a value that is not a
    // string. A bare JSON number is refused for that reason even if all its characters are digits.
    if (id == body.end() || !id->is_string() || id->get<std::string>().empty() ||
        id->get<std::string>().find_first_not_of("0123456789") != std::string::npos)
        return InvalidRequest("$.id: a string of digits is required.");
    const auto metadata = body.find("metadata");
    if (metadata == body.end() || !metadata->is_object())
        return InvalidRequest("$.metadata: an object is required.");
    for (const auto& [name, value] : metadata->items())
        if (!KnownMetadata.count(name))
            return InvalidRequest("$.metadata." + name + ": is not defined in the schema.");
    const auto altText = metadata->find("alt_text");
    // Stays null when alt_text is missing, is not an object or has no text, so one refusal covers
    // these cases. Metadata with only other known kinds is refused as well.
    const nlohmann::json* text = nullptr;
    if (altText != metadata->end() && altText->is_object() && altText->contains("text"))
        text = &altText->at("text");
    if (!text || !text->is_string())
        return InvalidRequest("$.metadata.alt_text.text: a string is required.");
    // The limit counts code points, not bytes: 1000 two-byte letters pass although they take 2000
    // bytes.
    if (CodePointCount(text->get<std::string>()) > LongestAltText)
        return InvalidRequest("$.metadata.alt_text.text: at most " + std::to_string(LongestAltText) +
                              " characters are allowed.");
    if (!uploads.SetAltText(id->get<std::string>(), text->get<std::string>()))
        return InvalidRequest("$.id: no media with this id.");
    nlohmann::ordered_json answer;
    answer["data"]["id"] = id->get<std::string>();
    answer["data"]["associated_metadata"]["alt_text"]["text"] = text->get<std::string>();
    return JsonAnswer(200, answer.dump());
}

} // namespace emulator
