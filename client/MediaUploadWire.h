#pragma once

#include "wrenhttp/HttpClient.h"
#include "wrenpost2/HostSettings.h"
#include "wrenpost2/MediaUploadApi.h"

#include <cstdint>
#include <memory>
#include <string>

namespace wrenpost {

// One upload request: where it goes and its body. Signing is the caller's: every request is
// signed with OAuth 1.0a for its own URL.
struct TUploadRequest
{
    enum class TBody
    {
        None,
        Multipart,
        Json
    };
    std::string Url;
    TBody Body = TBody::None;
    TMultipartForm Form;
    std::string Json;
};

// What differs between the two media upload protocols: addresses, bodies and where the answers
// keep their values. The phases and their order are the same.
class TMediaUploadWire
{
public:
    virtual ~TMediaUploadWire() = default;

    virtual TUploadRequest Simple(const std::string& fileName) const = 0;
    // The same request with the file's bytes from memory, kept alive until it has been sent.
    virtual TUploadRequest Simple(const std::string& bytes, const std::string& fileName) const = 0;
    virtual TUploadRequest Init(std::uintmax_t totalBytes, const std::string& mediaType,
                                const std::string& category) const = 0;
    virtual std::string AppendUrl(const std::string& mediaId) const = 0;
    // The segment's bytes are referenced, not copied: keep them alive until it has been sent.
    virtual TMultipartForm AppendForm(const std::string& mediaId, std::size_t index,
                                      const std::string& segment) const = 0;
    virtual TUploadRequest Finalize(const std::string& mediaId) const = 0;
    virtual std::string StatusUrl() const = 0;
    std::string StatusQuery(const std::string& mediaId) const { return "command=STATUS&media_id=" + mediaId; }

    // The media identifier of an upload, INIT or FINALIZE answer; empty when it has none.
    virtual std::string MediaId(const std::string& answer) const = 0;
    // Where an answer keeps "processing_info".
    virtual std::string ProcessingInfoPath() const = 0;
    // The category INIT announces for a media type in a configuration; empty: no such field.
    virtual std::string Category(const std::string& mediaType, TLibraryConfig config) const = 0;
};

std::unique_ptr<TMediaUploadWire> MediaUploadWire(TMediaUploadApi api);

// Sends a request through a client that already carries its signature.
THttpResponse SendUploadRequest(THttpClient& client, const TUploadRequest& request);

} // namespace wrenpost
