/*
 * Runs HTTP exchanges through libcurl and gathers the outcome of each in one reply value. The
 * one-shot Fetch makes a temporary TCurlSession, so both routes end in Perform, which clears the
 * handle's options, sets them from the request and lets curl fill the reply through CollectBody
 * and CollectHeader. The session owns the handle, and with it the connections that later calls can
 * reuse. Failures while setting up throw, whereas a failed transfer is reported in the reply's
 * Code.
 */
#include "CurlFetch.h"

#include <strings.h>

#include <memory>
#include <stdexcept>
#include <utility>

namespace emulatortest {
namespace {

struct SlistFree
{
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct MimeFree
{
    void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};

// curl_easy_setopt is variadic and converts nothing, so Value must already have the type the
// option expects: 1L for a long, curl_off_t for a large size.
template <typename Value> void Set(CURL* handle, CURLoption option, Value value)
{
    if (curl_easy_setopt(handle, option, value) != CURLE_OK)
        throw std::runtime_error("curl_easy_setopt failed for option " + std::to_string(option));
}

// Returning anything but the number of bytes handed over makes curl abort the transfer.
size_t CollectBody(char* data, size_t size, size_t count, void* target)
{
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// For " one\r\n" first is 1 and the last kept character is at 3, so 3 - 1 + 1 = 3 characters
// remain. Blank text leaves early, because substr would throw on npos.
std::string Trim(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Receives one header line per call, not null-terminated, so the length is passed on. Splitting at
// the first colon keeps later colons in the value; the blank line that ends the headers has none
// and is skipped.
size_t CollectHeader(char* data, size_t size, size_t count, void* target)
{
    auto& headers = *static_cast<HeaderList*>(target);
    const std::string line(data, size * count);
    if (line.rfind("HTTP/", 0) == 0)
        headers.clear(); // a new response after a redirect
    else if (const auto colon = line.find(':'); colon != std::string::npos)
        headers.emplace_back(line.substr(0, colon), Trim(line.substr(colon + 1)));
    return size * count;
}

// Options are set afresh on a handle that may still hold a live connection from before.
FetchReply Perform(CURL* h, const FetchRequest& request, const std::string& caFile)
{
    curl_easy_reset(h);
    FetchReply reply;
    Set(h, CURLOPT_URL, request.Url.c_str());
    Set(h, CURLOPT_CAINFO, caFile.c_str());
    Set(h, CURLOPT_NOSIGNAL, 1L);
    Set(h, CURLOPT_WRITEFUNCTION, CollectBody);
    Set(h, CURLOPT_WRITEDATA, &reply.Body);
    Set(h, CURLOPT_HEADERFUNCTION, CollectHeader);
    Set(h, CURLOPT_HEADERDATA, &reply.Headers);
    if (request.TimeoutMs > 0)
        Set(h, CURLOPT_TIMEOUT_MS, request.TimeoutMs);
    if (request.DecodeBody)
        Set(h, CURLOPT_ACCEPT_ENCODING, "");
    if (request.FollowRedirects) {
        Set(h, CURLOPT_FOLLOWLOCATION, 1L);
        Set(h, CURLOPT_COOKIEFILE, "");
    }

    std::unique_ptr<curl_slist, SlistFree> headers;
    for (const auto& line : request.Headers) {
        // Appending to a non-empty list returns the same head, so the old pointer is released
        // before reset, which would otherwise free the list being kept. On failure the old list is
        // still owned and is freed by the throw.
        curl_slist* extended = curl_slist_append(headers.get(), line.c_str());
        if (!extended)
            throw std::runtime_error("curl_slist_append failed");
        (void)headers.release();
        headers.reset(extended);
    }
    if (headers)
        Set(h, CURLOPT_HTTPHEADER, headers.get());

    std::vector<MimePart> parts = request.MimeParts;
    for (const auto& [name, value] : request.MultipartFields)
        parts.push_back({name, value, {}, {}});
    // Declared outside the branch because curl reads the parts during curl_easy_perform.
    std::unique_ptr<curl_mime, MimeFree> mime;
    if (!parts.empty()) {
        mime.reset(curl_mime_init(h));
        for (const MimePart& p : parts) {
            curl_mimepart* part = curl_mime_addpart(mime.get());
            if (!part || curl_mime_name(part, p.Name.c_str()) != CURLE_OK ||
                curl_mime_data(part, p.Data.data(), p.Data.size()) != CURLE_OK ||
                (!p.FileName.empty() && curl_mime_filename(part, p.FileName.c_str()) != CURLE_OK) ||
                (!p.Type.empty() && curl_mime_type(part, p.Type.c_str()) != CURLE_OK))
                throw std::runtime_error("cannot build the multipart body");
        }
        Set(h, CURLOPT_MIMEPOST, mime.get());
    } else if (!request.Body.empty() || request.Method == "POST" || request.Method == "PUT") {
        // curl keeps this pointer without copying, so request.Body must stay unchanged until the
        // transfer ends. The explicit size keeps zero bytes from cutting the body short.
        Set(h, CURLOPT_POSTFIELDS, request.Body.data());
        Set(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.Body.size()));
    }
    // The body options already imply POST, so a GET with a body or parts goes out as POST, while
    // PUT needs its name set.
    if (request.Method == "HEAD")
        Set(h, CURLOPT_NOBODY, 1L); // a custom HEAD would wait for a body that never comes
    else if (request.Method != "GET" && request.Method != "POST")
        Set(h, CURLOPT_CUSTOMREQUEST, request.Method.c_str());

    reply.Code = curl_easy_perform(h);
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &reply.Status);
    curl_easy_getinfo(h, CURLINFO_NUM_CONNECTS, &reply.NewConnections);
    return reply;
}

} // namespace

FetchReply Fetch(const FetchRequest& request, const std::string& caFile)
{
    return TCurlSession(caFile).Fetch(request);
}

TCurlSession::TCurlSession(std::string caFile) : FCaFile(std::move(caFile)), FHandle(curl_easy_init())
{
    if (!FHandle)
        throw std::runtime_error("curl_easy_init failed");
}

TCurlSession::~TCurlSession() = default;

FetchReply TCurlSession::Fetch(const FetchRequest& request)
{
    return Perform(FHandle.get(), request, FCaFile);
}

HeaderList HeadersNamed(const HeaderList& headers, const std::string& name)
{
    HeaderList found;
    for (const auto& header : headers)
        if (header.first == name)
            found.push_back(header);
    return found;
}

std::string HeaderValue(const HeaderList& headers, const std::string& name)
{
    for (const auto& [key, value] : headers)
        if (strcasecmp(key.c_str(), name.c_str()) == 0)
            return value;
    return {};
}

} // namespace emulatortest
