/*
 * Answers the v1.1 upload requests by turning each accepted one into a single TMediaUploads call
 * and that call's result into JSON. A GET goes straight to the status query; a POST body is split
 * into parts once, and the first part's name and data pick the handler. Handlers check the names
 * and kinds of the parts before reading them by position, so the order of those checks matters.
 * Nothing is kept here between requests: INIT returns an id, and APPEND, FINALIZE and STATUS find
 * the upload again through that id in the shared TMediaUploads. A non-empty refusal text from it
 * becomes a 400 answer.
 */
#include "UploadEndpointV1.h"

#include "ServiceAnswers.h"
#include "UploadParts.h"
#include "WireText.h"

namespace emulator {
namespace {

TCannedResponse Refused(std::string_view message)
{
    return UploadError(400, message);
}

// Gives the id both as a number and as text. The id has to be a decimal number that fits 64 bits,
// because std::stoull throws when it finds no number or one too large.
nlohmann::ordered_json MediaJson(const std::string& id)
{
    nlohmann::ordered_json json;
    json["media_id"] = std::stoull(id);
    json["media_id_string"] = id;
    return json;
}

TCannedResponse Json(int status, const nlohmann::ordered_json& json)
{
    return JsonAnswer(status, json.dump());
}

TCannedResponse Simple(TMediaUploads& uploads, const TFormPart& media)
{
    // The file name test has to come before StoreImage, which is handed the dereferenced name. The
    // type is compared exactly, so a part without a type of its own is refused too.
    if (!media.FileName || media.FileName->empty() || media.ContentType != OctetStream)
        return Refused("media must be a file part of type application/octet-stream.");
    const TUploadStep step = uploads.StoreImage(media.Data, *media.FileName);
    if (!step.Refusal.empty())
        return Refused(step.Refusal);
    nlohmann::ordered_json json = MediaJson(step.Record.Id);
    json["size"] = step.Record.TotalBytes;
    json["expires_after_secs"] = ExpiresAfterSecs;
    json["image"] = {{"image_type", step.Image.Type}, {"w", step.Image.Width}, {"h", step.Image.Height}};
    return Json(200, json);
}

TCannedResponse Init(TMediaUploads& uploads, const std::vector<TFormPart>& parts)
{
    // Only the trailing media_category may be missing, so the body has three or four parts.
    // withCategory therefore also tells whether parts[3] exists.
    const bool withCategory = NamesAre(parts, {"command", "total_bytes", "media_type", "media_category"});
    if (!withCategory && !NamesAre(parts, {"command", "total_bytes", "media_type"}))
        return Refused("INIT takes command, total_bytes, media_type and an optional media_category, in that order.");
    if (!PlainFields(parts, parts.size()))
        return Refused("INIT takes text fields only.");
    // Text such as "-5" or "1e3" is refused here, before an upload is begun.
    const auto total = Decimal(parts[1].Data);
    if (!total)
        return Refused("Invalid total_bytes.");
    const std::string category = withCategory ? std::string(parts[3].Data) : std::string();
    const TUploadStep step = uploads.Begin(*total, std::string(parts[2].Data), category);
    if (!step.Refusal.empty())
        return Refused(step.Refusal);
    nlohmann::ordered_json json = MediaJson(step.Record.Id);
    json["expires_after_secs"] = ExpiresAfterSecs;
    return Json(202, json);
}

TCannedResponse Append(TMediaUploads& uploads, const std::vector<TFormPart>& parts)
{
    // The name check runs first and proves there are four parts, which makes the indexes below
    // valid. Only the first three must be plain text, since the fourth carries the bytes and has
    // its own check.
    if (!NamesAre(parts, {"command", "media_id", "segment_index", "media"}) || !PlainFields(parts, 3))
        return Refused("APPEND takes command, media_id, segment_index and media, in that order.");
    if (!SegmentPart(parts[3]))
        return Refused("APPEND media must be bytes of type application/octet-stream without a file name.");
    // This proves only that the text is a number: "1000" passes and goes on to AddSegment, whose
    // refusal text, if there is one, is returned as it stands.
    const auto index = Decimal(parts[2].Data);
    if (!index)
        return Refused("Invalid segment_index: an integer from 0 to 999 is required.");
    if (const std::string refusal = uploads.AddSegment(std::string(parts[1].Data), *index, parts[3].Data);
        !refusal.empty())
        return Refused(refusal);
    TCannedResponse answer;
    answer.Status = 204;
    return answer;
}

TCannedResponse Finalize(TMediaUploads& uploads, const std::vector<TFormPart>& parts)
{
    if (!NamesAre(parts, {"command", "media_id"}) || !PlainFields(parts, parts.size()))
        return Refused("FINALIZE takes command and media_id, in that order.");
    const TUploadStep step = uploads.Finish(std::string(parts[1].Data));
    if (!step.Refusal.empty())
        return Refused(step.Refusal);
    nlohmann::ordered_json json = MediaJson(step.Record.Id);
    json["size"] = step.Record.TotalBytes;
    json["expires_after_secs"] = ExpiresAfterSecs;
    // Processing is optional in the step; without it the answer has no processing_info at all.
    if (step.Processing)
        json["processing_info"] = ProcessingJson(*step.Processing);
    return Json(201, json);
}

TCannedResponse Status(TMediaUploads& uploads, const TRecordedRequest& request)
{
    const TNameValueList query = ParseFormText(request.Query);
    const std::string* command = FindValue(query, "command");
    const std::string* mediaId = FindValue(query, "media_id");
    if (!command || *command != "STATUS" || !mediaId)
        return Refused("GET takes command=STATUS and a media_id.");
    const TUploadStep step = uploads.Status(*mediaId);
    if (!step.Refusal.empty())
        return Refused(step.Refusal);
    nlohmann::ordered_json json = MediaJson(step.Record.Id);
    json["expires_after_secs"] = ExpiresAfterSecs;
    json["processing_info"] = ProcessingJson(*step.Processing);
    return Json(200, json);
}

} // namespace

TCannedResponse AnswerUploadV1(TMediaUploads& uploads, const TRecordedRequest& request)
{
    if (request.Method == "GET")
        return Status(uploads, request);
    if (request.Method != "POST")
        return Refused("Unsupported method.");
    const std::string* type = FindHeader(request.Headers, "Content-Type");
    const auto boundary = type ? MultipartBoundary(*type) : std::nullopt;
    if (!boundary)
        return Refused("A multipart/form-data body is required.");
    std::vector<TFormPart> parts;
    // A parse failure thrown as std::runtime_error becomes an ordinary refusal that carries the
    // parser's own text.
    try {
        parts = ParseMultipart(request.Body, *boundary);
    } catch (const std::runtime_error& error) {
        return Refused(std::string("Malformed multipart body: ") + error.what() + ".");
    }
    // Must precede the calls of front() below, which are undefined on an empty vector.
    if (parts.empty())
        return Refused("media must be provided.");
    // A media part is a simple upload only when it stands alone. With further parts behind it the
    // request falls through to the next check and is refused, as its first part is not command.
    if (parts.front().Name == "media" && parts.size() == 1)
        return Simple(uploads, parts.front());
    if (parts.front().Name != "command")
        return Refused("media must be provided.");
    const std::string_view command = parts.front().Data;
    if (command == "INIT")
        return Init(uploads, parts);
    if (command == "APPEND")
        return Append(uploads, parts);
    if (command == "FINALIZE")
        return Finalize(uploads, parts);
    return Refused("Invalid command.");
}

} // namespace emulator
