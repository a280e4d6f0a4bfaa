/*
 * Answers the v2 upload requests, choosing the handler from the path and method where v1.1 uses a
 * command part. The bare path serves the status query and the simple upload; below it come
 * initialize, which reads JSON, append, which reads multipart, and finalize, which needs only the
 * id from the path. Handlers check the shape of their input first, then make one TMediaUploads
 * call, and turn a non-empty refusal into an InvalidRequest answer. Successful results are wrapped
 * under "data" with status 200. Upload state lives only in the shared TMediaUploads, so the id
 * from initialize ties the later requests together.
 */
#include "UploadEndpointV2.h"

#include "ServiceAnswers.h"
#include "UploadParts.h"
#include "WireText.h"

#include <set>

namespace emulator {
namespace {

constexpr std::string_view Base = "/2/media/upload";

// The media key's prefix names the kind of media, as the service's keys do.
std::string MediaKey(const TMediaRecord& record)
{
    // Every type other than these two falls to "3_". A record with id 123 and type image/gif gets
    // the key "16_123".
    const char* kind = record.MediaType == "video/mp4" ? "7_" : record.MediaType == "image/gif" ? "16_" : "3_";
    return kind + record.Id;
}

TCannedResponse Data(const nlohmann::ordered_json& data)
{
    nlohmann::ordered_json json;
    json["data"] = data;
    return JsonAnswer(200, json.dump());
}

nlohmann::ordered_json MediaData(const TMediaRecord& record)
{
    nlohmann::ordered_json data;
    data["id"] = record.Id;
    data["media_key"] = MediaKey(record);
    return data;
}

// Returns the parts, or nullopt with the reason written to refusal. On success refusal is left
// untouched, so callers have to test the returned optional and not the text.
std::optional<std::vector<TFormPart>> MultipartParts(const TRecordedRequest& request, std::string& refusal)
{
    const std::string* type = FindHeader(request.Headers, "Content-Type");
    const auto boundary = type ? MultipartBoundary(*type) : std::nullopt;
    if (!boundary) {
        refusal = "A multipart/form-data body is required.";
        return std::nullopt;
    }
    try {
        return ParseMultipart(request.Body, *boundary);
    } catch (const std::runtime_error& error) {
        refusal = std::string("Malformed multipart body: ") + error.what() + ".";
        return std::nullopt;
    }
}

TCannedResponse Simple(TMediaUploads& uploads, const TRecordedRequest& request)
{
    std::string refusal;
    const auto parts = MultipartParts(request, refusal);
    if (!parts)
        return InvalidRequest(refusal);
    // Unlike the multipart commands with a fixed order, both orders are accepted here. Passing
    // either check proves there are exactly two parts, one of each name, which the selection below
    // relies on.
    if (!NamesAre(*parts, {"media", "media_category"}) && !NamesAre(*parts, {"media_category", "media"}))
        return InvalidRequest("The upload takes the parts media and media_category.");
    const TFormPart& media = (*parts)[0].Name == "media" ? (*parts)[0] : (*parts)[1];
    const TFormPart& category = (*parts)[0].Name == "media" ? (*parts)[1] : (*parts)[0];
    if (!media.FileName || media.FileName->empty() || media.ContentType != OctetStream)
        return InvalidRequest("media must be a file part of type application/octet-stream.");
    // The category must be a plain text field; a file name or a type of its own is refused even
    // when the value is a known category.
    if (category.FileName || !category.ContentType.empty() || !TMediaUploads::KnownCategory(category.Data))
        return InvalidRequest("Invalid media_category.");
    const TUploadStep step = uploads.StoreImage(media.Data, *media.FileName);
    if (!step.Refusal.empty())
        return InvalidRequest(step.Refusal);
    nlohmann::ordered_json data = MediaData(step.Record);
    data["size"] = step.Record.TotalBytes;
    data["expires_after_secs"] = ExpiresAfterSecs;
    data["image"] = {{"image_type", step.Image.Type}, {"w", step.Image.Width}, {"h", step.Image.Height}};
    return Data(data);
}

TCannedResponse Initialize(TMediaUploads& uploads, const TRecordedRequest& request)
{
    const std::string* type = FindHeader(request.Headers, "Content-Type");
    // Only the beginning is compared, so "application/json; charset=utf-8" is accepted. The
    // comparison is case-sensitive.
    if (!type || type->rfind("application/json", 0) != 0)
        return InvalidRequest("initialize takes a JSON body (Content-Type application/json).");
    // With exceptions switched off, broken JSON yields a discarded value instead of throwing, and
    // the next test turns it into a refusal. An array or a bare number parses well but is refused
    // there as well.
    const nlohmann::json body = nlohmann::json::parse(request.Body, nullptr, false);
    if (body.is_discarded() || !body.is_object())
        return InvalidRequest("The request body is not a JSON object.");
    // additional_owners and shared are accepted as names, but their values are not looked at
    // below.
    static const std::set<std::string> known = {"media_type", "total_bytes", "media_category", "additional_owners",
                                                "shared"};
    // nlohmann::json keeps object keys sorted, so with several unknown fields the refusal names
    // the first in key order, not the first in the body.
    for (const auto& [name, value] : body.items())
        if (!known.count(name))
            return InvalidRequest("$." + name + ": not a known field.");
    const auto total = body.find("total_bytes");
    const auto mediaType = body.find("media_type");
    const auto category = body.find("media_category");
    // The parser stores non-negative integers as unsigned, so -1, 1.5 and "100" in quotes all fail
    // here. An integer too large for 64 bits becomes a floating-point number and fails too, which
    // keeps the later conversion exact.
    if (total == body.end() || !total->is_number_unsigned())
        return InvalidRequest("$.total_bytes: a positive integer is required.");
    if (mediaType == body.end() || !mediaType->is_string())
        return InvalidRequest("$.media_type: a string is required.");
    // The order of the tests matters: get<std::string>() throws on a value that is not a string,
    // so is_string() has to hold first.
    if (category == body.end() || !category->is_string() || !TMediaUploads::KnownCategory(category->get<std::string>()))
        return InvalidRequest("$.media_category: a known media category is required.");
    const TUploadStep step =
        uploads.Begin(total->get<std::uint64_t>(), mediaType->get<std::string>(), category->get<std::string>());
    if (!step.Refusal.empty())
        return InvalidRequest(step.Refusal);
    nlohmann::ordered_json data = MediaData(step.Record);
    data["expires_after_secs"] = ExpiresAfterSecs;
    return Data(data);
}

TCannedResponse Append(TMediaUploads& uploads, const TRecordedRequest& request, const std::string& mediaId)
{
    std::string refusal;
    const auto parts = MultipartParts(request, refusal);
    if (!parts)
        return InvalidRequest(refusal);
    // Proves there are exactly two parts before they are indexed. Only segment_index has to be
    // plain text; the media part is checked on its own next.
    if (!NamesAre(*parts, {"segment_index", "media"}) || !PlainFields(*parts, 1))
        return InvalidRequest("append takes segment_index and media, in that order.");
    if (!SegmentPart((*parts)[1]))
        return InvalidRequest("media must be bytes of type application/octet-stream without a file name.");
    const auto index = Decimal((*parts)[0].Data);
    if (!index)
        return InvalidRequest("Invalid segment_index: an integer from 0 to 999 is required.");
    if (const std::string refused = uploads.AddSegment(mediaId, *index, (*parts)[1].Data); !refused.empty())
        return InvalidRequest(refused);
    return Data({{"expires_at", ExpiresAfterSecs}});
}

TCannedResponse Finalize(TMediaUploads& uploads, const std::string& mediaId)
{
    const TUploadStep step = uploads.Finish(mediaId);
    if (!step.Refusal.empty())
        return InvalidRequest(step.Refusal);
    nlohmann::ordered_json data = MediaData(step.Record);
    data["size"] = step.Record.TotalBytes;
    data["expires_after_secs"] = ExpiresAfterSecs;
    // processing_info is present only when the finished upload reports a processing step.
    if (step.Processing)
        data["processing_info"] = ProcessingJson(*step.Processing);
    return Data(data);
}

TCannedResponse Status(TMediaUploads& uploads, const TRecordedRequest& request)
{
    const TNameValueList query = ParseFormText(request.Query);
    const std::string* command = FindValue(query, "command");
    const std::string* mediaId = FindValue(query, "media_id");
    if (!command || *command != "STATUS" || !mediaId)
        return InvalidRequest("GET takes command=STATUS and a media_id.");
    const TUploadStep step = uploads.Status(*mediaId);
    if (!step.Refusal.empty())
        return InvalidRequest(step.Refusal);
    nlohmann::ordered_json data = MediaData(step.Record);
    data["processing_info"] = ProcessingJson(*step.Processing);
    return Data(data);
}

} // namespace

TCannedResponse AnswerUploadV2(TMediaUploads& uploads, const TRecordedRequest& request)
{
    const std::string_view path = request.Path;
    // The exact path is handled first and always returns, so the code below knows that at least
    // one character follows the base.
    if (path == Base) {
        if (request.Method == "GET")
            return Status(uploads, request);
        if (request.Method == "POST")
            return Simple(uploads, request);
        return InvalidRequest("Unsupported method.");
    }
    if (request.Method != "POST" || path.rfind(Base, 0) != 0)
        return InvalidRequest("Unsupported method.");
    // Never empty here, because the bare base path has already returned. That makes substr(1)
    // below valid.
    const std::string_view rest = path.substr(Base.size());
    if (rest == "/initialize")
        return Initialize(uploads, request);
    // "/ID/append" or "/ID/finalize"
    const std::size_t slash = rest.find('/', 1);
    // For "/123/append" the second slash is at position 4, so the id is the 3 characters from
    // position 1, "123", and the step is "/append". Without a second slash, as in "/123", both id
    // and step are empty and the request ends as an unknown step. The step keeps everything after
    // the id, so "/123/append/x" matches neither name.
    const std::string mediaId(rest.substr(1, slash == std::string_view::npos ? 0 : slash - 1));
    const std::string_view step = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    if (step == "/append")
        return Append(uploads, request, mediaId);
    if (step == "/finalize")
        return Finalize(uploads, mediaId);
    return InvalidRequest("Unknown media upload step.");
}

} // namespace emulator
