#pragma once

#include "wrenhttp/ConnectionPool.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace wrenpost {

using THttpHeaders = std::vector<std::pair<std::string, std::string>>;

// 200-299: the service took the request.
constexpr bool IsSuccessStatus(long status)
{
    return status >= 200 && status <= 299;
}

struct THttpResponse
{
    long StatusCode = 0;
    std::string StatusText; // reason phrase of the final response, or the code when it has none
    THttpHeaders Headers;   // of the final response, in the order received
    std::string Body;       // decompressed
    // libcurl sent the request again by itself, on a new connection, after the one it reused
    // closed before any answer: the first sending may have been taken, its answer is lost.
    bool Resent = false;

    bool Succeeded() const { return IsSuccessStatus(StatusCode); }
};

// Parts of a multipart/form-data body, in the order added.
class TMultipartForm
{
public:
    void AddField(const std::string& name, const std::string& value);
    // A file streamed from disk, sent with its name (without folder).
    void AddFile(const std::string& name, const std::string& path);
    // Bytes the caller keeps alive until the request has been sent; no copy is made. A file name
    // makes the part read as a file upload, like AddFile's; empty: none.
    void AddBytes(const std::string& name, const char* data, std::size_t size, const std::string& fileName = {});
    // The same, sent as a file of that name and content type: a server that reads parts as they
    // stream in takes only a part with a file name for a file.
    void AddFileBytes(const std::string& name, const char* data, std::size_t size, const std::string& fileName,
                      const std::string& contentType);

    struct TPart
    {
        enum class TKind
        {
            Field,
            File,
            Bytes
        } Kind;
        std::string Name;
        std::string Value; // field text, or file path
        const char* Data = nullptr;
        std::size_t Size = 0;
        std::string FileName{};    // of bytes; empty: none sent
        std::string ContentType{}; // of bytes; empty: application/octet-stream
    };
    const std::vector<TPart>& Parts() const { return FParts; }

private:
    std::vector<TPart> FParts;
};

// Limits of every exchange. Connect is a cap; idle is how long a transfer may move no byte,
// so a large upload on a slow line is not cut off.
struct THttpTimeouts
{
    long ConnectMs = 20000;
    long IdleSeconds = 20;
};
THttpTimeouts& HttpTimeouts(); // process-wide; tests shorten it

// Reads the trusted authorities ahead of the first connection, which would otherwise pay for it.
void PrepareTrustStore();

// One HTTP client for one exchange (or the requests of one phase): browser-like default headers,
// cookies kept for its own lifetime only, up to 10 redirects, gzip/deflate bodies decoded, HTTP/2
// where the server offers it. With a pool it borrows a handle with open connections to the host
// from it at the first request and gives it back when destroyed; without, its connections end with
// it. Failures (connection, time-out, corrupt body) throw std::runtime_error.
class THttpClient
{
public:
    explicit THttpClient(std::shared_ptr<TConnectionPool> pool = nullptr);
    ~THttpClient();
    THttpClient(const THttpClient&) = delete;
    THttpClient& operator=(const THttpClient&) = delete;

    // Adds a per-request header on top of the defaults. A second Authorization is refused.
    void AddHeader(const std::string& name, const std::string& value);
    // Preemptive Basic authentication (sent with the first request).
    void SetBasicAuthentication(const std::string& user, const std::string& password);
    // A cap on each whole exchange, in milliseconds; 0: none (the idle limit still applies).
    void SetTimeLimit(long ms);
    // Content-Type sent unless the body brings its own (form and multipart bodies do).
    void SetContentType(const std::string& value) { FContentType = value; }
    // An exchange running when the flag is raised ends within a second with an error.
    void SetAbortFlag(const std::atomic<bool>* flag);

    THttpResponse Get(const std::string& url);
    THttpResponse Head(const std::string& url);
    THttpResponse Delete(const std::string& url);
    THttpResponse Post(const std::string& url, const std::string& body);
    THttpResponse PostForm(const std::string& url, const std::vector<std::string>& lines);
    THttpResponse PostMultipart(const std::string& url, const TMultipartForm& form);

    struct TImpl; // the curl handle, its pool and the exchange's buffers

private:
    std::unique_ptr<TImpl> FImpl;
    THttpHeaders FHeaders;
    std::string FContentType;
};

std::unique_ptr<THttpClient> NewHttpClient(std::shared_ptr<TConnectionPool> pool = nullptr);

} // namespace wrenpost
