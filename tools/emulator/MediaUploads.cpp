// POST /1.1/media/upload.json (simple upload, INIT, APPEND, FINALIZE) and GET ?command=STATUS.
#include "MediaUploads.h"

#include "MediaSniffing.h"
#include "OAuthCrypto.h"
#include "ServiceAnswers.h"
#include "WireText.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <set>

namespace emulator {
namespace {

constexpr std::uint64_t FirstMediaId = 1602300000000000000ULL;
constexpr int ExpiresAfterSecs = 86400;
constexpr std::size_t LargestSegment = 5242880;  // the service's APPEND limit
constexpr std::size_t LargestImage = 5242880;    // the service's simple-upload limit
constexpr std::uint64_t LargestFile = 536870912; // the service's largest video
constexpr int LastSegmentIndex = 999;
constexpr std::string_view OctetStream = "application/octet-stream";

const std::set<std::string> KnownCategories = {"tweet_image", "tweet_gif", "tweet_video", "amplify_video",
                                               "dm_image",    "dm_gif",    "dm_video",    "subtitles"};

CannedResponse Refused(std::string_view message)
{
    return UploadError(400, message);
}

std::optional<std::uint64_t> Decimal(std::string_view text)
{
    std::uint64_t value = 0;
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

bool NamesAre(const std::vector<FormPart>& parts, std::initializer_list<std::string_view> names)
{
    if (parts.size() != names.size())
        return false;
    auto name = names.begin();
    for (const FormPart& part : parts)
        if (part.Name != *name++)
            return false;
    return true;
}

// Text fields carry neither a file name nor a type of their own.
bool PlainFields(const std::vector<FormPart>& parts, std::size_t count)
{
    for (std::size_t i = 0; i < count && i < parts.size(); ++i)
        if (parts[i].FileName || !parts[i].ContentType.empty())
            return false;
    return true;
}

nlohmann::ordered_json MediaJson(const std::string& id)
{
    nlohmann::ordered_json json;
    json["media_id"] = std::stoull(id);
    json["media_id_string"] = id;
    return json;
}

nlohmann::ordered_json ProcessingJson(const ProcessingStep& step)
{
    nlohmann::ordered_json info;
    info["state"] = step.State;
    if (step.CheckAfterSecs)
        info["check_after_secs"] = *step.CheckAfterSecs;
    if (step.State == "succeeded")
        info["progress_percent"] = 100;
    return info;
}

CannedResponse Json(int status, const nlohmann::ordered_json& json)
{
    return JsonAnswer(status, json.dump());
}

} // namespace

MediaUploads::MediaUploads(std::vector<ProcessingStep> processing) : FProcessing(std::move(processing))
{}

CannedResponse MediaUploads::Answer(const RecordedRequest& request)
{
    if (request.Method == "GET")
        return Status(request);
    if (request.Method != "POST")
        return Refused("Unsupported method.");
    const std::string* type = FindHeader(request.Headers, "Content-Type");
    const auto boundary = type ? MultipartBoundary(*type) : std::nullopt;
    if (!boundary)
        return Refused("A multipart/form-data body is required.");
    std::vector<FormPart> parts;
    try {
        parts = ParseMultipart(request.Body, *boundary);
    } catch (const std::runtime_error& error) {
        return Refused(std::string("Malformed multipart body: ") + error.what() + ".");
    }
    if (parts.empty())
        return Refused("media must be provided.");
    if (parts.front().Name == "media" && parts.size() == 1)
        return Simple(parts.front());
    if (parts.front().Name != "command")
        return Refused("media must be provided.");
    const std::string_view command = parts.front().Data;
    if (command == "INIT")
        return Init(parts);
    if (command == "APPEND")
        return Append(parts);
    if (command == "FINALIZE")
        return Finalize(parts);
    return Refused("Invalid command.");
}

CannedResponse MediaUploads::Simple(const FormPart& media)
{
    if (!media.FileName || media.FileName->empty() || media.ContentType != OctetStream)
        return Refused("media must be a file part of type application/octet-stream.");
    if (media.Data.empty())
        return Refused("media is empty.");
    if (media.Data.size() > LargestImage)
        return Refused("File size exceeds " + std::to_string(LargestImage) + " bytes.");
    const ImageFacts image = SniffImage(media.Data, *media.FileName);
    if (image.Type.empty())
        return Refused("media type unrecognized.");

    MediaRecord record;
    record.Chunked = false;
    record.TotalBytes = media.Data.size();
    record.MediaType = image.Type;
    record.Sha256 = Sha256Hex(media.Data);
    record.Finalized = true;
    {
        std::lock_guard lock(FMutex);
        record.Id = NewId();
        FOrder.push_back(record.Id);
        FUploads[record.Id].Record = record;
    }
    nlohmann::ordered_json json = MediaJson(record.Id);
    json["size"] = media.Data.size();
    json["expires_after_secs"] = ExpiresAfterSecs;
    json["image"] = {{"image_type", image.Type}, {"w", image.Width}, {"h", image.Height}};
    return Json(200, json);
}

CannedResponse MediaUploads::Init(const std::vector<FormPart>& parts)
{
    const bool withCategory = NamesAre(parts, {"command", "total_bytes", "media_type", "media_category"});
    if (!withCategory && !NamesAre(parts, {"command", "total_bytes", "media_type"}))
        return Refused("INIT takes command, total_bytes, media_type and an optional media_category, in that order.");
    if (!PlainFields(parts, parts.size()))
        return Refused("INIT takes text fields only.");
    const auto total = Decimal(parts[1].Data);
    if (!total || *total == 0 || *total > LargestFile)
        return Refused("Invalid total_bytes.");
    const std::string mediaType(parts[2].Data);
    const std::size_t slash = mediaType.find('/');
    if (slash == std::string::npos || slash == 0 || slash + 1 == mediaType.size())
        return Refused("Invalid media_type.");
    if (withCategory && !KnownCategories.count(std::string(parts[3].Data)))
        return Refused("Invalid media_category.");

    std::string id;
    {
        std::lock_guard lock(FMutex);
        id = NewId();
        Upload& upload = FUploads[id];
        upload.Record.Id = id;
        upload.Record.Chunked = true;
        upload.Record.TotalBytes = *total;
        upload.Record.MediaType = mediaType;
        upload.Record.Category = withCategory ? std::string(parts[3].Data) : std::string();
        FOrder.push_back(id);
    }
    nlohmann::ordered_json json = MediaJson(id);
    json["expires_after_secs"] = ExpiresAfterSecs;
    return Json(202, json);
}

CannedResponse MediaUploads::Append(const std::vector<FormPart>& parts)
{
    if (!NamesAre(parts, {"command", "media_id", "segment_index", "media"}) || !PlainFields(parts, 3))
        return Refused("APPEND takes command, media_id, segment_index and media, in that order.");
    const FormPart& media = parts[3];
    if (media.FileName || media.ContentType != OctetStream)
        return Refused("APPEND media must be bytes of type application/octet-stream without a file name.");
    const auto index = Decimal(parts[2].Data);
    if (!index || *index > LastSegmentIndex)
        return Refused("Invalid segment_index: an integer from 0 to 999 is required.");
    if (media.Data.size() > LargestSegment)
        return Refused("Segment size exceeds " + std::to_string(LargestSegment) + " bytes.");

    std::lock_guard lock(FMutex);
    Upload* upload = Find(std::string(parts[1].Data));
    if (!upload || !upload->Record.Chunked)
        return Refused("Invalid or expired media_id.");
    if (upload->Record.Finalized)
        return Refused("The upload is already finalized.");
    const int segment = static_cast<int>(*index);
    if (upload->Segments.count(segment))
        return Refused("Segment " + std::to_string(segment) + " was already received.");
    if (upload->Received + media.Data.size() > upload->Record.TotalBytes)
        return Refused("Segments exceed the provided total file size.");
    upload->Received += media.Data.size();
    upload->Segments.emplace(segment, std::string(media.Data));
    upload->Record.Segments.push_back({segment, media.Data.size()});
    CannedResponse answer;
    answer.Status = 204;
    return answer;
}

CannedResponse MediaUploads::Finalize(const std::vector<FormPart>& parts)
{
    if (!NamesAre(parts, {"command", "media_id"}) || !PlainFields(parts, parts.size()))
        return Refused("FINALIZE takes command and media_id, in that order.");
    std::lock_guard lock(FMutex);
    Upload* upload = Find(std::string(parts[1].Data));
    if (!upload || !upload->Record.Chunked)
        return Refused("Invalid or expired media_id.");
    if (upload->Record.Finalized)
        return Refused("The upload is already finalized.");
    const bool contiguous =
        !upload->Segments.empty() && upload->Segments.rbegin()->first + 1 == static_cast<int>(upload->Segments.size());
    if (!contiguous || upload->Received != upload->Record.TotalBytes)
        return Refused("Segments do not add up to provided total file size.");

    // The file is the segments joined in index order; its digest is taken piece by piece.
    std::vector<std::string_view> file;
    for (const auto& [index, bytes] : upload->Segments)
        file.push_back(bytes);
    upload->Record.Sha256 = Sha256Hex(file);
    upload->Segments.clear();
    upload->Record.Finalized = true;

    nlohmann::ordered_json json = MediaJson(upload->Record.Id);
    json["size"] = upload->Record.TotalBytes;
    json["expires_after_secs"] = ExpiresAfterSecs;
    if (!FProcessing.empty()) {
        upload->Step = 0;
        upload->Record.State = FProcessing.front().State;
        json["processing_info"] = ProcessingJson(FProcessing.front());
    }
    return Json(201, json);
}

CannedResponse MediaUploads::Status(const RecordedRequest& request)
{
    const NameValueList query = ParseFormText(request.Query);
    const std::string* command = FindValue(query, "command");
    const std::string* mediaId = FindValue(query, "media_id");
    if (!command || *command != "STATUS" || !mediaId)
        return Refused("GET takes command=STATUS and a media_id.");
    std::lock_guard lock(FMutex);
    Upload* upload = Find(*mediaId);
    if (!upload || !upload->Record.Finalized)
        return Refused("Invalid or expired media_id.");
    nlohmann::ordered_json json = MediaJson(upload->Record.Id);
    json["expires_after_secs"] = ExpiresAfterSecs;
    ProcessingStep step{"succeeded", std::nullopt};
    if (!FProcessing.empty()) {
        if (upload->Step + 1 < FProcessing.size())
            ++upload->Step;
        step = FProcessing[upload->Step];
        upload->Record.State = step.State;
    }
    json["processing_info"] = ProcessingJson(step);
    if (step.State == "failed")
        json["processing_info"]["error"] = {{"code", 1}, {"name", "InvalidMedia"}, {"message", "Unsupported media."}};
    return Json(200, json);
}

std::vector<MediaRecord> MediaUploads::Records() const
{
    std::lock_guard lock(FMutex);
    std::vector<MediaRecord> records;
    for (const std::string& id : FOrder)
        records.push_back(FUploads.at(id).Record);
    return records;
}

bool MediaUploads::Postable(const std::string& mediaId) const
{
    std::lock_guard lock(FMutex);
    const auto found = FUploads.find(mediaId);
    if (found == FUploads.end())
        return false;
    const MediaRecord& record = found->second.Record;
    return record.Finalized && (record.State.empty() || record.State == "succeeded");
}

std::string MediaUploads::NewId()
{
    return std::to_string(FirstMediaId + ++FIssued);
}

MediaUploads::Upload* MediaUploads::Find(const std::string& mediaId)
{
    const auto found = FUploads.find(mediaId);
    return found == FUploads.end() ? nullptr : &found->second;
}

} // namespace emulator
