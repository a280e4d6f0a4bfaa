#pragma once

#include "ApiTypes.h"
#include "Emulator.h"
#include "MultipartBody.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace emulator {

// The media upload endpoint behind its signature check: simple uploads, the chunked
// INIT / APPEND / FINALIZE / STATUS protocol, and what every upload left behind.
// Every member may be called from any server thread.
class MediaUploads
{
public:
    explicit MediaUploads(std::vector<ProcessingStep> processing);

    CannedResponse Answer(const RecordedRequest& request);

    std::vector<MediaRecord> Records() const; // in the order the uploads began
    // Complete, and through its processing when there was any: a tweet may carry it.
    bool Postable(const std::string& mediaId) const;

private:
    struct Upload
    {
        MediaRecord Record;
        std::map<int, std::string> Segments; // index -> bytes, until FINALIZE
        std::uint64_t Received = 0;
        std::size_t Step = 0; // into FProcessing, after FINALIZE
    };

    CannedResponse Simple(const FormPart& media);
    CannedResponse Init(const std::vector<FormPart>& parts);
    CannedResponse Append(const std::vector<FormPart>& parts);
    CannedResponse Finalize(const std::vector<FormPart>& parts);
    CannedResponse Status(const RecordedRequest& request);
    std::string NewId();                      // caller holds FMutex
    Upload* Find(const std::string& mediaId); // caller holds FMutex

    const std::vector<ProcessingStep> FProcessing;
    mutable std::mutex FMutex;
    std::map<std::string, Upload> FUploads;
    std::vector<std::string> FOrder;
    std::uint64_t FIssued = 0;
};

} // namespace emulator
