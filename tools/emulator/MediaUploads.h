#pragma once

#include "MediaSniffing.h"
#include "emulator/ApiTypes.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace emulator {

// What one step of an upload gave: a refusal text, or the upload as it stands now.
struct TUploadStep
{
    std::string Refusal; // empty when the step was taken
    TMediaRecord Record;
    std::optional<TProcessingStep> Processing; // FINALIZE and STATUS: where processing is
    TImageFacts Image;                         // simple uploads
};

// The uploads behind both media protocols, with the checks the service makes whatever the
// protocol: sizes, types, categories, segment indexes, totals, processing. The endpoints shape
// the answers. Every member may be called from any server thread.
class TMediaUploads
{
public:
    explicit TMediaUploads(std::vector<TProcessingStep> processing);

    TUploadStep StoreImage(std::string_view bytes, std::string_view fileName);
    // category: empty when none was named.
    TUploadStep Begin(std::uint64_t totalBytes, const std::string& mediaType, const std::string& category);
    std::string AddSegment(const std::string& mediaId, std::uint64_t index, std::string_view bytes); // refusal or empty
    TUploadStep Finish(const std::string& mediaId);
    TUploadStep Status(const std::string& mediaId); // moves processing one step on

    // False when no upload has that id.
    bool SetAltText(const std::string& mediaId, const std::string& text);

    std::vector<TMediaRecord> Records() const; // in the order the uploads began
    // Complete, and through its processing when there was any: a tweet may carry it.
    bool Postable(const std::string& mediaId) const;

    static bool KnownCategory(std::string_view category);

private:
    struct Upload
    {
        TMediaRecord Record;
        std::map<int, std::string> Segments; // index -> bytes, until FINALIZE
        std::uint64_t Received = 0;
        std::size_t Step = 0; // into FProcessing, after FINALIZE
    };

    std::string NewId();                      // caller holds FMutex
    Upload* Find(const std::string& mediaId); // caller holds FMutex

    const std::vector<TProcessingStep> FProcessing;
    mutable std::mutex FMutex;
    std::map<std::string, Upload> FUploads;
    std::vector<std::string> FOrder;
    std::uint64_t FIssued = 0;
};

} // namespace emulator
