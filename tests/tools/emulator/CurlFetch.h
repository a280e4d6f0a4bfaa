#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace emulatortest {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// A multipart part as curl_mime builds it; FileName and Type are left out when empty.
struct MimePart
{
    std::string Name;
    std::string Data;
    std::string FileName;
    std::string Type;
};

struct FetchRequest
{
    std::string Url;
    std::string Method = "GET";
    std::vector<std::string> Headers; // "Name: value" lines, sent as given
    std::string Body;                 // sent when not empty (or when Method is POST/PUT)
    HeaderList MultipartFields;       // a multipart body of text fields instead of Body
    std::vector<MimePart> MimeParts;  // or a multipart body of these parts
    bool DecodeBody = false;          // let curl undo gzip/deflate
    bool FollowRedirects = false;     // with the cookie engine on, as a client session would
    long TimeoutMs = 0;
};

struct FetchReply
{
    CURLcode Code = CURLE_OK;
    long Status = 0;
    HeaderList Headers; // of the last response, in wire order
    std::string Body;
    long NewConnections = 0; // connections curl opened for this exchange (0: it reused one)
};

// One exchange over a fresh easy handle that trusts only the given CA file.
FetchReply Fetch(const FetchRequest& request, const std::string& caFile);

// Exchanges over one easy handle, which keeps its connection alive between them as a pooling
// client does.
class TCurlSession
{
public:
    explicit TCurlSession(std::string caFile);
    ~TCurlSession();
    TCurlSession(const TCurlSession&) = delete;
    TCurlSession& operator=(const TCurlSession&) = delete;

    FetchReply Fetch(const FetchRequest& request);

private:
    struct TEasyFree
    {
        void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
    };
    std::string FCaFile;
    std::unique_ptr<CURL, TEasyFree> FHandle;
};

// Every header spelt exactly like name, in order.
HeaderList HeadersNamed(const HeaderList& headers, const std::string& name);

// The value of the first header of that name (case-insensitive), or empty.
std::string HeaderValue(const HeaderList& headers, const std::string& name);

} // namespace emulatortest
