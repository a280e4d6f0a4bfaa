/*
 * Holds what differs between two media upload protocols: addresses, form fields, body format and
 * the place of values in the answers. Each protocol is a class behind the TMediaUploadWire
 * interface, and MediaUploadWire picks one. The classes only build requests and read answers;
 * SendUploadRequest does the sending, choosing the call by the kind of body. An uploader can thus
 * run the same phases for either protocol.
 */
#include "MediaUploadWire.h"

#include "wrenpost2/JsonText.h"
#include "wrenpost2/ServiceHosts.h"

#include <nlohmann/json.hpp>

namespace wrenpost {

namespace {

// Empty for other types, still images among them; each wire decides what that means for its INIT.
std::string VideoOrGifCategory(const std::string& mediaType)
{
    if (mediaType == "video/mp4")
        return "tweet_video";
    if (mediaType == "image/gif")
        return "tweet_gif";
    return {};
}

// /1.1/media/upload.json on the upload host: every phase is a multipart POST to one address.
class TWireV1_1 final : public TMediaUploadWire
{
public:
    TUploadRequest Simple(const std::string& fileName) const override
    {
        TUploadRequest request{Url(), TUploadRequest::TBody::Multipart, {}, {}};
        request.Form.AddFile("media", fileName);
        return request;
    }
    TUploadRequest Simple(const std::string& bytes, const std::string& fileName) const override
    {
        TUploadRequest request{Url(), TUploadRequest::TBody::Multipart, {}, {}};
        request.Form.AddBytes("media", bytes.data(), bytes.size(), fileName);
        return request;
    }
    TUploadRequest Init(std::uintmax_t totalBytes, const std::string& mediaType,
                        const std::string& category) const override
    {
        TUploadRequest request{Url(), TUploadRequest::TBody::Multipart, {}, {}};
        request.Form.AddField("command", "INIT");
        request.Form.AddField("total_bytes", std::to_string(totalBytes));
        request.Form.AddField("media_type", mediaType);
        // An empty category leaves the field out instead of sending it blank.
        if (!category.empty())
            request.Form.AddField("media_category", category);
        return request;
    }
    // The id is not needed in the address, which is the same as for INIT, so the uploader can keep
    // using the INIT signature.
    std::string AppendUrl(const std::string&) const override { return Url(); }
    TMultipartForm AppendForm(const std::string& mediaId, std::size_t index, const std::string& segment) const override
    {
        TMultipartForm form;
        form.AddField("command", "APPEND");
        // With one address for all media, the form has to say which upload the segment belongs to.
        form.AddField("media_id", mediaId);
        form.AddField("segment_index", std::to_string(index));
        form.AddBytes("media", segment.data(), segment.size());
        return form;
    }
    TUploadRequest Finalize(const std::string& mediaId) const override
    {
        TUploadRequest request{Url(), TUploadRequest::TBody::Multipart, {}, {}};
        request.Form.AddField("command", "FINALIZE");
        request.Form.AddField("media_id", mediaId);
        return request;
    }
    std::string StatusUrl() const override { return Url(); }
    std::string MediaId(const std::string& answer) const override
    {
        // If the field is missing the text is empty, which the uploader takes as having no id.
        return ReadJsonText(answer, "media_id_string").Text;
    }
    std::string ProcessingInfoPath() const override { return "processing_info"; }
    std::string Category(const std::string& mediaType, TLibraryConfig config) const override
    {
        const std::string category = VideoOrGifCategory(mediaType);
        // The whole "or" is the condition: a video or GIF keeps its category in both
        // configurations. For a PNG the posting configuration returns an empty string, so INIT
        // omits the field, while the other returns "tweet_image".
        return !category.empty() || config == TLibraryConfig::Posting ? category : "tweet_image";
    }

private:
    static std::string Url() { return UploadHost() + "/1.1/media/upload.json"; }
};

// /2/media/upload on the API host: an address per phase, a JSON INIT, answers under "data".
class TWireV2 final : public TMediaUploadWire
{
public:
    TUploadRequest Simple(const std::string& fileName) const override
    {
        TUploadRequest request{Base(), TUploadRequest::TBody::Multipart, {}, {}};
        request.Form.AddFile("media", fileName);
        // The one-request upload is always labelled a still image, whatever the file is.
        request.Form.AddField("media_category", "tweet_image");
        return request;
    }
    TUploadRequest Simple(const std::string& bytes, const std::string& fileName) const override
    {
        TUploadRequest request{Base(), TUploadRequest::TBody::Multipart, {}, {}};
        request.Form.AddBytes("media", bytes.data(), bytes.size(), fileName);
        request.Form.AddField("media_category", "tweet_image");
        return request;
    }
    TUploadRequest Init(std::uintmax_t totalBytes, const std::string& mediaType,
                        const std::string& category) const override
    {
        // The ordered type writes the members in the order they are set here; the default nlohmann
        // type would sort them by name.
        nlohmann::ordered_json body;
        body["media_type"] = mediaType;
        // Stored as a number, where the v1.1 form sends it as text.
        body["total_bytes"] = totalBytes;
        body["media_category"] = category;
        return {Base() + "/initialize", TUploadRequest::TBody::Json, {}, body.dump()};
    }
    // For the id 123 the path ends in /2/media/upload/123/append. It differs from the INIT
    // address, so the uploader signs it separately.
    std::string AppendUrl(const std::string& mediaId) const override { return Base() + "/" + mediaId + "/append"; }
    // The id is already in the address, so the form carries only the index and the bytes.
    TMultipartForm AppendForm(const std::string&, std::size_t index, const std::string& segment) const override
    {
        TMultipartForm form;
        form.AddField("segment_index", std::to_string(index));
        form.AddBytes("media", segment.data(), segment.size());
        return form;
    }
    TUploadRequest Finalize(const std::string& mediaId) const override
    {
        // The address says everything, so there is no body; the uploader reads TBody::None as a
        // sign to set no content type.
        return {Base() + "/" + mediaId + "/finalize", TUploadRequest::TBody::None, {}, {}};
    }
    std::string StatusUrl() const override { return Base(); }
    std::string MediaId(const std::string& answer) const override { return ReadJsonText(answer, "data.id").Text; }
    // Answers are nested under "data", so the uploader looks for the state at
    // "data.processing_info.state".
    std::string ProcessingInfoPath() const override { return "data.processing_info"; }
    // The v2 INIT always names a category; still images are "tweet_image" in both configurations.
    std::string Category(const std::string& mediaType, TLibraryConfig) const override
    {
        const std::string category = VideoOrGifCategory(mediaType);
        return category.empty() ? "tweet_image" : category;
    }

private:
    static std::string Base() { return ApiHost() + "/2/media/upload"; }
};

} // namespace

// Any value other than v2 gives the v1.1 wire. The caller owns the result and may turn it into a
// shared pointer, as the chunked upload does for its threads.
std::unique_ptr<TMediaUploadWire> MediaUploadWire(TMediaUploadApi api)
{
    if (api == TMediaUploadApi::v2)
        return std::make_unique<TWireV2>();
    return std::make_unique<TWireV1_1>();
}

THttpResponse SendUploadRequest(THttpClient& client, const TUploadRequest& request)
{
    switch (request.Body) {
    case TUploadRequest::TBody::Multipart:
        return client.PostMultipart(request.Url, request.Form);
    case TUploadRequest::TBody::Json:
        // Replaces the multipart type the uploader gave the client, so it has to be set before the
        // POST.
        client.SetContentType("application/json");
        return client.Post(request.Url, request.Json);
    case TUploadRequest::TBody::None:
        break;
    }
    // A request with no body is still a POST, sent with empty content.
    return client.Post(request.Url, {});
}

} // namespace wrenpost
