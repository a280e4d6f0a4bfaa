/*
 * Keeps the media uploaded to the emulator in memory and enforces the rules of both ways to
 * upload. A simple image is checked and stored finished in one call; a chunked upload goes through
 * Begin, any number of AddSegment calls and Finish, after which Status walks it through the
 * configured processing steps. FUploads holds the uploads by id and FOrder the ids in order of
 * creation, and both change together under FMutex. Refusals are returned as text, and an empty
 * string from AddSegment means success.
 */
#include "MediaUploads.h"

#include "OAuthCrypto.h"

#include <set>

namespace emulator {
namespace {

constexpr std::uint64_t FirstMediaId = 1602300000000000000ULL;
constexpr std::size_t LargestSegment = 5242880;  // the service's APPEND limit
constexpr std::size_t LargestImage = 5242880;    // the service's simple-upload limit
constexpr std::uint64_t LargestFile = 536870912; // the service's largest video
constexpr std::uint64_t LastSegmentIndex = 999;

// The transparent comparator lets KnownCategory look up a string_view without building a string.
const std::set<std::string, std::less<>> KnownCategories = {"tweet_image", "tweet_gif", "tweet_video", "amplify_video",
                                                            "dm_image",    "dm_gif",    "dm_video",    "subtitles"};

TUploadStep Refused(std::string text)
{
    TUploadStep step;
    step.Refusal = std::move(text);
    return step;
}

} // namespace

// The steps are shared by all uploads; each upload keeps only its own position in them. An empty
// list means that media is ready as soon as it is finished.
TMediaUploads::TMediaUploads(std::vector<TProcessingStep> processing) : FProcessing(std::move(processing))
{}

bool TMediaUploads::KnownCategory(std::string_view category)
{
    return KnownCategories.find(category) != KnownCategories.end();
}

TUploadStep TMediaUploads::StoreImage(std::string_view bytes, std::string_view fileName)
{
    if (bytes.empty())
        return Refused("media is empty.");
    if (bytes.size() > LargestImage)
        return Refused("File size exceeds " + std::to_string(LargestImage) + " bytes.");
    TUploadStep step;
    step.Image = SniffImage(bytes, fileName);
    if (step.Image.Type.empty())
        return Refused("media type unrecognized.");

    // A reference into the step that is returned, so the id set under the lock reaches the caller
    // as well as the stored copy. The digest is computed before the lock is taken, so hashing does
    // not hold up other requests.
    TMediaRecord& record = step.Record;
    record.Chunked = false;
    record.TotalBytes = bytes.size();
    record.MediaType = step.Image.Type;
    record.Sha256 = Sha256Hex(bytes);
    record.Finalized = true;
    std::lock_guard lock(FMutex);
    record.Id = NewId();
    FOrder.push_back(record.Id);
    FUploads[record.Id].Record = record;
    return step;
}

TUploadStep TMediaUploads::Begin(std::uint64_t totalBytes, const std::string& mediaType, const std::string& category)
{
    if (totalBytes == 0 || totalBytes > LargestFile)
        return Refused("Invalid total_bytes.");
    // Something must stand on both sides of the slash: "video/mp4" passes, "/mp4" and "video/" do
    // not.
    const std::size_t slash = mediaType.find('/');
    if (slash == std::string::npos || slash == 0 || slash + 1 == mediaType.size())
        return Refused("Invalid media_type.");
    // The category is optional; only one that is given has to be known.
    if (!category.empty() && !KnownCategory(category))
        return Refused("Invalid media_category.");

    TUploadStep step;
    std::lock_guard lock(FMutex);
    const std::string id = NewId();
    Upload& upload = FUploads[id];
    upload.Record.Id = id;
    upload.Record.Chunked = true;
    upload.Record.TotalBytes = totalBytes;
    upload.Record.MediaType = mediaType;
    upload.Record.Category = category;
    FOrder.push_back(id);
    step.Record = upload.Record;
    return step;
}

std::string TMediaUploads::AddSegment(const std::string& mediaId, std::uint64_t index, std::string_view bytes)
{
    // Tested on the 64-bit value before it is narrowed to int below, so a huge index cannot wrap
    // round into the valid range.
    if (index > LastSegmentIndex)
        return "Invalid segment_index: an integer from 0 to 999 is required.";
    if (bytes.size() > LargestSegment)
        return "Segment size exceeds " + std::to_string(LargestSegment) + " bytes.";

    std::lock_guard lock(FMutex);
    Upload* upload = Find(mediaId);
    if (!upload || !upload->Record.Chunked)
        return "Invalid or expired media_id.";
    if (upload->Record.Finalized)
        return "The upload is already finalized.";
    const int segment = static_cast<int>(index);
    // A repeated index is refused before anything is counted, so the first bytes stay and Received
    // is not raised twice.
    if (upload->Segments.count(segment))
        return "Segment " + std::to_string(segment) + " was already received.";
    // Received never passes the announced total, so an upload that already has 8 of 10 bytes
    // refuses a piece of 3.
    if (upload->Received + bytes.size() > upload->Record.TotalBytes)
        return "Segments exceed the provided total file size.";
    upload->Received += bytes.size();
    upload->Segments.emplace(segment, std::string(bytes));
    // The record notes index and size in order of arrival and keeps them after Finish has dropped
    // the bytes themselves.
    upload->Record.Segments.push_back({segment, bytes.size()});
    return {};
}

TUploadStep TMediaUploads::Finish(const std::string& mediaId)
{
    std::lock_guard lock(FMutex);
    Upload* upload = Find(mediaId);
    if (!upload || !upload->Record.Chunked)
        return Refused("Invalid or expired media_id.");
    if (upload->Record.Finalized)
        return Refused("The upload is already finalized.");
    // Indexes are unique and start no lower than 0, so the highest plus one equals the count only
    // when none is missing. Segments 0, 1 and 3 give 4 against 3 and are refused.
    const bool contiguous =
        !upload->Segments.empty() && upload->Segments.rbegin()->first + 1 == static_cast<int>(upload->Segments.size());
    if (!contiguous || upload->Received != upload->Record.TotalBytes)
        return Refused("Segments do not add up to provided total file size.");

    // The file is the segments joined in index order; its digest is taken piece by piece.
    std::vector<std::string_view> file;
    for (const auto& [index, bytes] : upload->Segments)
        file.push_back(bytes);
    // The views point into the stored segments, so the digest has to be taken before these are
    // cleared.
    upload->Record.Sha256 = Sha256Hex(file);
    upload->Segments.clear();
    upload->Record.Finalized = true;

    TUploadStep step;
    // Without configured steps State is left as it was, and Postable takes an empty State as
    // ready.
    if (!FProcessing.empty()) {
        upload->Step = 0;
        upload->Record.State = FProcessing.front().State;
        step.Processing = FProcessing.front();
    }
    step.Record = upload->Record;
    return step;
}

TUploadStep TMediaUploads::Status(const std::string& mediaId)
{
    std::lock_guard lock(FMutex);
    Upload* upload = Find(mediaId);
    if (!upload || !upload->Record.Finalized)
        return Refused("Invalid or expired media_id.");
    TProcessingStep processing{"succeeded", std::nullopt};
    if (!FProcessing.empty()) {
        // Each call moves one step on and the last step repeats. With steps A, B and C, Finish
        // reports A and the following calls report B, C, C. The clock plays no part, so a client's
        // polling alone drives the processing.
        if (upload->Step + 1 < FProcessing.size())
            ++upload->Step;
        processing = FProcessing[upload->Step];
        upload->Record.State = processing.State;
    }
    TUploadStep step;
    step.Record = upload->Record;
    step.Processing = processing;
    return step;
}

// Needs only a known id; the upload does not have to be finished.
bool TMediaUploads::SetAltText(const std::string& mediaId, const std::string& text)
{
    std::lock_guard lock(FMutex);
    Upload* upload = Find(mediaId);
    if (!upload)
        return false;
    upload->Record.AltText = text;
    return true;
}

std::vector<TMediaRecord> TMediaUploads::Records() const
{
    std::lock_guard lock(FMutex);
    std::vector<TMediaRecord> records;
    // Walks FOrder to list the uploads by creation rather than by id. The at() call relies on
    // every id there having an entry in FUploads.
    for (const std::string& id : FOrder)
        records.push_back(FUploads.at(id).Record);
    return records;
}

bool TMediaUploads::Postable(const std::string& mediaId) const
{
    std::lock_guard lock(FMutex);
    const auto found = FUploads.find(mediaId);
    if (found == FUploads.end())
        return false;
    const TMediaRecord& record = found->second.Record;
    // Reads the state that Finish or Status last stored and does not advance it, so processing
    // media becomes postable only after enough Status calls.
    return record.Finalized && (record.State.empty() || record.State == "succeeded");
}

// Raises the shared counter, so the caller must hold FMutex. The ids consist of digits only, as
// AnswerMediaMetadata requires.
std::string TMediaUploads::NewId()
{
    return std::to_string(FirstMediaId + ++FIssued);
}

// Takes no lock itself: the caller holds FMutex and must not use the pointer after releasing it.
// Null means that the id is unknown.
TMediaUploads::Upload* TMediaUploads::Find(const std::string& mediaId)
{
    const auto found = FUploads.find(mediaId);
    return found == FUploads.end() ? nullptr : &found->second;
}

} // namespace emulator
