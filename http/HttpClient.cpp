/*
 * Sends HTTP requests through libcurl and returns the answer, throwing when curl fails or the body
 * grows too large. The request methods describe what to send in a TRequestBody and hand it to
 * Perform, which sets up the easy handle, runs the transfer and gathers what the callbacks stored
 * in TImpl. A client with a pool borrows its handle at the first request and gives it back on
 * destruction; one without a pool owns its handle. Settings made before the handle exists wait in
 * TImpl until Configure applies them.
 */
#include "wrenhttp/HttpClient.h"

#include "PooledHandles.h"
#include "TrustStore.h"
#include "wrenhttp/Base64.h"
#include "wrenhttp/ExtraCaFile.h"
#include "wrenhttp/HttpText.h"

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <strings.h>

namespace wrenpost {

namespace {

// "\t" in these two values is a backslash and a "t", sent as they stand.
constexpr const char* DefaultHeaders[][2] = {
    {"Accept", "text/html\\tapplication/xhtml+xml\\tapplication/xml;q=0.9\\timage/webp\\timage/apng\\t*/*;q=0.8\\t"
               "application/signed-exchange;v=b3;q=0.9"},
    {"Accept-Language", "ja\\ten-US;q=0.9\\ten;q=0.8"},
    {"User-Agent", "TWrenpost v2.0 by orlavin"},
    {"Accept-Encoding", "gzip deflate"},
};

void GlobalInit()
{
    // Threads that arrive together wait for one initialisation. A throw leaves the flag unset, so
    // the next caller tries again.
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            throw std::runtime_error("curl_global_init failed");
    });
}

struct TSlistDeleter
{
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using TSlist = std::unique_ptr<curl_slist, TSlistDeleter>;

struct TMimeDeleter
{
    void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};
using TMime = std::unique_ptr<curl_mime, TMimeDeleter>;

// Reads caller-owned bytes into a multipart part without copying them.
struct TByteCursor
{
    // The bytes stay the caller's and must live until the transfer ends.
    const char* Data;
    std::size_t Size;
    std::size_t Pos = 0;

    static size_t Read(char* buffer, size_t size, size_t count, void* arg)
    {
        auto* self = static_cast<TByteCursor*>(arg);
        // Copies what fits and returns 0 at the end, which tells curl the part is complete: 10
        // bytes through a buffer of 8 go as 8, 2, 0.
        const std::size_t n = std::min(size * count, self->Size - self->Pos);
        std::memcpy(buffer, self->Data + self->Pos, n);
        self->Pos += n;
        return n;
    }
    // curl rewinds through this when it must send the body again, for instance on a fresh
    // connection. Only positions from the start are accepted, up to and including Size.
    static int Seek(void* arg, curl_off_t offset, int origin)
    {
        auto* self = static_cast<TByteCursor*>(arg);
        if (origin != SEEK_SET || offset < 0 || static_cast<std::size_t>(offset) > self->Size)
            return CURL_SEEKFUNC_CANTSEEK;
        self->Pos = static_cast<std::size_t>(offset);
        return CURL_SEEKFUNC_OK;
    }
};

// libcurl calls this when it sets up a TLS context for a new connection. The set1 call takes a
// reference of its own, so the local one may go. An exception must not pass through libcurl's C
// code, so a failure to get the store becomes an error code that ends the connection attempt.
CURLcode UseSharedTrustStore(CURL*, void* sslContext, void* extraCaFile)
{
    try {
        const TTrustStoreRef store = SharedTrustStore(*static_cast<const std::string*>(extraCaFile));
        SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(sslContext), store.get());
        return CURLE_OK;
    } catch (const std::exception&) {
        return CURLE_SSL_CACERT_BADFILE;
    }
}

} // namespace

void PrepareTrustStore()
{
    try {
        GlobalInit(); // finding libcurl's default authorities needs it
        SharedTrustStore(ExtraCaFile());
    } catch (const std::exception&) {
        // The connection that needs the store reports the fault.
    }
}

// One object for the whole process, handed out by reference. Configure reads it when a handle is
// set up, so a change does not reach clients that already have theirs.
THttpTimeouts& HttpTimeouts()
{
    static THttpTimeouts timeouts;
    return timeouts;
}

void TMultipartForm::AddField(const std::string& name, const std::string& value)
{
    FParts.push_back({TPart::TKind::Field, name, value});
}

// Keeps only the path; curl reads the file during the request, so it must still be there then.
void TMultipartForm::AddFile(const std::string& name, const std::string& path)
{
    FParts.push_back({TPart::TKind::File, name, path});
}

// Keeps the pointer, not the bytes, which must stay valid until the request is over. The empty
// content type makes PostMultipart label the part as application/octet-stream.
void TMultipartForm::AddBytes(const std::string& name, const char* data, std::size_t size, const std::string& fileName)
{
    FParts.push_back({TPart::TKind::Bytes, name, {}, data, size, fileName, {}});
}

void TMultipartForm::AddFileBytes(const std::string& name, const char* data, std::size_t size,
                                  const std::string& fileName, const std::string& contentType)
{
    FParts.push_back({TPart::TKind::Bytes, name, {}, data, size, fileName, contentType});
}

// The state of one client and the argument of curl's callbacks. The configured handle holds
// pointers to this object, to ErrorText and to CaFile, so it must stay at its address while it has
// a handle.
struct THttpClient::TImpl
{
    std::shared_ptr<TConnectionPool> Pool;
    CURL* Easy = nullptr; // lent by the pool under Key, or this client's own
    std::string Key;
    char ErrorText[CURL_ERROR_SIZE] = {};
    std::string CaFile;
    long TimeLimitMs = 0;
    const std::atomic<bool>* Abort = nullptr;
    THttpHeaders ResponseHeaders;
    std::string ReasonPhrase;
    std::string ResponseBody;
    bool BodyTooLarge = false;
    bool AwaitingAnswer = false; // a request went and no status line has come back for it
    bool Resent = false;

    // A pooled client that sent nothing has no handle to return. TakeHandleBack resets the
    // options, which drops the handle's pointers to this object.
    ~TImpl()
    {
        if (!Easy)
            return;
        if (Pool)
            TakeHandleBack(*Pool, Easy, Key);
        else
            curl_easy_cleanup(Easy);
    }

    // The value goes through curl's variadic call as it is, so its type must be exactly what the
    // option expects: long for plain numbers, hence 1L, and curl_off_t for the LARGE ones.
    template <typename T> void Set(CURLoption option, T value)
    {
        const CURLcode rc = curl_easy_setopt(Easy, option, value);
        if (rc != CURLE_OK)
            throw std::runtime_error(std::string("curl_easy_setopt: ") + curl_easy_strerror(rc));
    }
    void Configure();
    CURL* HandleFor(const std::string& url);
};

namespace {

// Answers of this API are small; a larger one is a broken or hostile peer and ends the exchange
// rather than growing without bound.
constexpr std::size_t MaxResponseBody = 16u << 20;

size_t CollectBody(char* data, size_t size, size_t count, void* arg)
{
    auto& i = *static_cast<THttpClient::TImpl*>(arg);
    // Tested before appending, so the buffer never holds more than 16 MiB (16 << 20 = 16777216
    // bytes). The size counted is the one received, before DecodeContent. The flag lets Perform
    // tell this case from other write errors.
    if (i.ResponseBody.size() + size * count > MaxResponseBody) {
        i.BodyTooLarge = true;
        return 0; // curl ends the transfer with a write error
    }
    i.ResponseBody.append(data, size * count);
    return size * count;
}

// curl passes one header line at a time, the status line and the closing blank line included.
// Since each status line empties the list, only the final response's headers are left at the end.
size_t CollectHeader(char* data, size_t size, size_t count, void* arg)
{
    auto& i = *static_cast<THttpClient::TImpl*>(arg);
    auto* headers = &i.ResponseHeaders;
    std::string line(data, size * count);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.pop_back();
    if (line.rfind("HTTP/", 0) == 0) {
        i.AwaitingAnswer = false;
        headers->clear(); // a new response (after a redirect or an interim answer)
        const std::size_t code = line.find(' ');
        const std::size_t reason = code == std::string::npos ? code : line.find(' ', code + 1);
        // "HTTP/1.1 404 Not Found" gives "Not Found"; an HTTP/2 status line carries no phrase and
        // gives an empty text.
        i.ReasonPhrase = reason == std::string::npos ? std::string() : line.substr(reason + 1);
    } else if (const auto colon = line.find(':'); colon != std::string::npos) {
        // Splits at the first colon only, so a value with colons of its own, such as a time of
        // day, stays whole.
        std::string value = line.substr(colon + 1);
        const auto first = value.find_first_not_of(" \t");
        value = first == std::string::npos ? std::string() : value.substr(first);
        headers->emplace_back(line.substr(0, colon), value);
    }
    // Any other count would make curl end the transfer with an error.
    return size * count;
}

// libcurl calls this before each request it sends in an exchange: the first, each redirect's, and
// the one it sends again by itself when a reused connection closed before any answer byte. Only
// the last comes while the one before it is still without a status line.
int CountRequest(void* arg, char*, char*, int, int)
{
    auto& i = *static_cast<THttpClient::TImpl*>(arg);
    // After a redirect's answer CollectHeader has cleared the flag, so that second call leaves
    // Resent alone; after a connection closed without an answer the flag is still set.
    if (i.AwaitingAnswer)
        i.Resent = true;
    i.AwaitingAnswer = true;
    return CURL_PREREQFUNC_OK;
}

// curl calls this repeatedly during a transfer, also while no data moves. A non-zero result ends
// the transfer with an error, which Perform throws.
int AbortWhenRaised(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto* abort = static_cast<const std::atomic<bool>*>(flag);
    return abort && *abort ? 1 : 0;
}

} // namespace

// The same settings for every exchange, on a new handle or one the pool has reset.
void THttpClient::TImpl::Configure()
{
    Set(CURLOPT_ERRORBUFFER, ErrorText);
    // Keeps libcurl from using signals for its timeouts, which would not work well with several
    // threads.
    Set(CURLOPT_NOSIGNAL, 1L);
    Set(CURLOPT_FOLLOWLOCATION, 1L);
    Set(CURLOPT_MAXREDIRS, 10L);
    // The redirect limit matters as much as the first: without it an answer could send the client
    // on to another kind of address.
    Set(CURLOPT_PROTOCOLS_STR, "http,https");
    Set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Offers HTTP/2 over TLS only; plain http stays with HTTP/1.1.
    Set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    Set(CURLOPT_COOKIEFILE, ""); // cookie engine on, for this handle only
    Set(CURLOPT_CONNECTTIMEOUT_MS, HttpTimeouts().ConnectMs);
    // Fewer than 1 byte per second over IdleSeconds ends the transfer. This catches a stalled peer
    // even when TimeLimitMs is 0, which curl takes as no overall limit.
    Set(CURLOPT_LOW_SPEED_LIMIT, 1L);
    Set(CURLOPT_LOW_SPEED_TIME, HttpTimeouts().IdleSeconds);
    Set(CURLOPT_TIMEOUT_MS, TimeLimitMs);
    // A kept connection that a middlebox dropped silently shows as broken before it is needed.
    Set(CURLOPT_TCP_KEEPALIVE, 1L);
    Set(CURLOPT_TCP_KEEPIDLE, 30L);
    Set(CURLOPT_TCP_KEEPINTVL, 10L);
    Set(CURLOPT_HEADERFUNCTION, CollectHeader);
    Set(CURLOPT_HEADERDATA, this);
    Set(CURLOPT_WRITEFUNCTION, CollectBody);
    Set(CURLOPT_WRITEDATA, this);
    Set(CURLOPT_PREREQFUNCTION, CountRequest);
    Set(CURLOPT_PREREQDATA, this);
    Set(CURLOPT_XFERINFOFUNCTION, AbortWhenRaised);
    Set(CURLOPT_XFERINFODATA, Abort);
    // curl calls the progress function only when NOPROGRESS is 0, so without a flag it is left
    // off.
    Set(CURLOPT_NOPROGRESS, Abort ? 0L : 1L);
    // The shared store replaces what libcurl would parse anew for every connection.
    Set(CURLOPT_CAINFO, static_cast<const char*>(nullptr));
    Set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    Set(CURLOPT_SSL_CTX_FUNCTION, UseSharedTrustStore);
    Set(CURLOPT_SSL_CTX_DATA, &CaFile);
}

// A pooled client borrows its handle at the first request, when the host is known.
CURL* THttpClient::TImpl::HandleFor(const std::string& url)
{
    // The first address decides the key, and later requests of this client use the same handle and
    // key whatever their host. Key is set before the loan, because the destructor returns the
    // handle under it. Easy is set before Configure, so the handle goes back even if that throws.
    if (!Easy) {
        const std::string trust = TrustKey(CaFile);
        Key = PoolKey(url, trust);
        Easy = LendHandle(*Pool, Key, trust);
        Configure();
    }
    return Easy;
}

THttpClient::THttpClient(std::shared_ptr<TConnectionPool> pool) : FImpl(std::make_unique<TImpl>())
{
    GlobalInit();
    auto& i = *FImpl;
    i.Pool = std::move(pool);
    i.CaFile = ExtraCaFile();
    // The pool's key needs an address, so a pooled client waits for its first request.
    if (i.Pool)
        return;
    i.Easy = curl_easy_init();
    if (!i.Easy)
        throw std::runtime_error("curl_easy_init failed");
    i.Configure();
}

THttpClient::~THttpClient() = default;

// Headers stay with the client and go out with each of its requests. A second Authorization header
// is refused in whatever case it is written; other names may repeat.
void THttpClient::AddHeader(const std::string& name, const std::string& value)
{
    if (strcasecmp(name.c_str(), "Authorization") == 0)
        for (const auto& header : FHeaders)
            if (strcasecmp(header.first.c_str(), "Authorization") == 0)
                throw std::logic_error("The client already carries an Authorization header");
    FHeaders.emplace_back(name, value);
}

// Stored for Configure in case the handle is still to be borrowed, and set at once on a handle
// already there. SetAbortFlag works the same way.
void THttpClient::SetTimeLimit(long ms)
{
    FImpl->TimeLimitMs = ms;
    if (FImpl->Easy)
        FImpl->Set(CURLOPT_TIMEOUT_MS, ms);
}

// Keeps the pointer, so the flag must live as long as requests are made with it. Null switches the
// check off.
void THttpClient::SetAbortFlag(const std::atomic<bool>* flag)
{
    FImpl->Abort = flag;
    if (FImpl->Easy) {
        FImpl->Set(CURLOPT_XFERINFODATA, flag);
        FImpl->Set(CURLOPT_NOPROGRESS, flag ? 0L : 1L);
    }
}

void THttpClient::SetBasicAuthentication(const std::string& user, const std::string& password)
{
    // Going through AddHeader makes this throw if the client already has an Authorization header.
    // The first colon ends the user name, so the name cannot contain one.
    AddHeader("Authorization", "Basic " + Base64Encode(user + ":" + password));
}

namespace {

TSlist BuildHeaders(const THttpHeaders& extra, const std::string& contentType, bool hasBytesBody)
{
    curl_slist* list = nullptr;
    auto append = [&list](const std::string& line) {
        // On failure curl returns null and leaves the list as it was. No TSlist owns it yet, so it
        // has to be freed by hand.
        curl_slist* next = curl_slist_append(list, line.c_str());
        if (!next) {
            curl_slist_free_all(list);
            throw std::runtime_error("Out of memory building request headers");
        }
        list = next;
    };
    for (const auto& h : DefaultHeaders)
        append(std::string(h[0]) + ": " + h[1]);
    for (const auto& [name, value] : extra)
        append(name + ": " + value);
    if (!contentType.empty())
        append("Content-Type: " + contentType);
    else if (hasBytesBody)
        append("Content-Type:"); // curl would otherwise label the body as a form
    append("Expect:");           // no 100-continue round trip
    return TSlist(list);
}

// Returns the first match, ignoring case because HTTP/2 sends header names in lower case; empty
// when there is none.
std::string HeaderValue(const THttpHeaders& headers, const char* name)
{
    for (const auto& [n, v] : headers)
        if (strcasecmp(n.c_str(), name) == 0)
            return v;
    return {};
}

} // namespace

namespace {

// What one request carries. Bytes and Mime are borrowed, must stay valid until Perform returns,
// and are read only for the kind of the same name.
struct TRequestBody
{
    enum class TKind
    {
        None,
        Head,
        Delete,
        Bytes,
        Mime
    } Kind = TKind::None;
    const std::string* Bytes = nullptr;
    curl_mime* Mime = nullptr;
    std::string ContentType; // sent as the request's Content-Type; empty: none
};

} // namespace

// Runs one request and turns the outcome into a response or an exception. Options stay on the
// handle between requests, so those that point at data about to be freed, or that would change the
// next method, are put back after the transfer and before anything below throws.
static THttpResponse Perform(THttpClient::TImpl& i, const std::string& url, const THttpHeaders& extra,
                             const TRequestBody& body)
{
    // Must come first, since Set needs a handle and a pooled client may not have one yet.
    i.HandleFor(url);
    i.Set(CURLOPT_URL, url.c_str());
    // Comes before the switch because it alters the method too: 1 makes a HEAD request, and 0
    // turns a handle last used for HEAD back to GET. The options below then settle the method.
    i.Set(CURLOPT_NOBODY, body.Kind == TRequestBody::TKind::Head ? 1L : 0L);
    switch (body.Kind) {
    case TRequestBody::TKind::None:
        i.Set(CURLOPT_HTTPGET, 1L);
        break;
    case TRequestBody::TKind::Head:
        break;
    case TRequestBody::TKind::Delete:
        // Drops any body left from an earlier POST; CUSTOMREQUEST then replaces only the method's
        // name.
        i.Set(CURLOPT_HTTPGET, 1L);
        i.Set(CURLOPT_CUSTOMREQUEST, "DELETE");
        break;
    case TRequestBody::TKind::Bytes:
        // Without the size curl would measure the body up to its first zero byte. curl does not
        // copy the data, so it must outlive the transfer.
        i.Set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.Bytes->size()));
        i.Set(CURLOPT_POSTFIELDS, body.Bytes->data());
        break;
    case TRequestBody::TKind::Mime:
        i.Set(CURLOPT_MIMEPOST, body.Mime);
        break;
    }
    const TSlist headers = BuildHeaders(extra, body.ContentType, body.Kind == TRequestBody::TKind::Bytes);
    i.Set(CURLOPT_HTTPHEADER, headers.get());
    i.ResponseHeaders.clear();
    i.ResponseBody.clear();
    i.ErrorText[0] = '\0';
    i.BodyTooLarge = false;
    i.AwaitingAnswer = i.Resent = false;
    const CURLcode rc = curl_easy_perform(i.Easy);
    // The list is freed when this function ends, so the handle must let go of it.
    i.Set(CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
    // The handle goes back to a pool: its next request must not inherit the method.
    if (body.Kind == TRequestBody::TKind::Delete)
        i.Set(CURLOPT_CUSTOMREQUEST, static_cast<const char*>(nullptr));
    // PostMultipart frees the form after this call, so the handle must not keep a pointer to it.
    if (body.Kind == TRequestBody::TKind::Mime)
        i.Set(CURLOPT_MIMEPOST, static_cast<curl_mime*>(nullptr));
    // Looked at before rc, which would only say that writing failed. The swap releases the
    // buffer's memory, which clear() may keep.
    if (i.BodyTooLarge) {
        std::string().swap(i.ResponseBody);
        throw std::runtime_error("The response body is larger than " + std::to_string(MaxResponseBody >> 20) + " MiB");
    }
    // curl may leave ErrorText empty, and then the general text for the code stands in. An HTTP
    // status such as 404 is no failure here; it returns as a response.
    if (rc != CURLE_OK)
        throw std::runtime_error(i.ErrorText[0] ? i.ErrorText : curl_easy_strerror(rc));

    THttpResponse response;
    curl_easy_getinfo(i.Easy, CURLINFO_RESPONSE_CODE, &response.StatusCode);
    // Without a phrase, as in HTTP/2, the number stands in: 404 gives "404".
    response.StatusText = i.ReasonPhrase.empty() ? std::to_string(response.StatusCode) : i.ReasonPhrase;
    response.Headers = std::move(i.ResponseHeaders);
    response.Resent = i.Resent;
    // curl hands over the body still encoded, because its own decoding is not switched on, so the
    // response's header decides how it is decoded here.
    response.Body = DecodeContent(HeaderValue(response.Headers, "Content-Encoding"), std::move(i.ResponseBody));
    return response;
}

THttpResponse THttpClient::Get(const std::string& url)
{
    return Perform(*FImpl, url, FHeaders, {TRequestBody::TKind::None, nullptr, nullptr, FContentType});
}

THttpResponse THttpClient::Head(const std::string& url)
{
    return Perform(*FImpl, url, FHeaders, {TRequestBody::TKind::Head, nullptr, nullptr, FContentType});
}

THttpResponse THttpClient::Delete(const std::string& url)
{
    return Perform(*FImpl, url, FHeaders, {TRequestBody::TKind::Delete, nullptr, nullptr, FContentType});
}

THttpResponse THttpClient::Post(const std::string& url, const std::string& body)
{
    return Perform(*FImpl, url, FHeaders, {TRequestBody::TKind::Bytes, &body, nullptr, FContentType});
}

THttpResponse THttpClient::PostForm(const std::string& url, const std::vector<std::string>& lines)
{
    // The local text outlives the transfer, as TRequestBody requires. The form's content type is
    // used in place of the client's own.
    const std::string body = EncodeFormBody(lines);
    return Perform(*FImpl, url, FHeaders,
                   {TRequestBody::TKind::Bytes, &body, nullptr, "application/x-www-form-urlencoded; charset=utf-8"});
}

THttpResponse THttpClient::PostMultipart(const std::string& url, const TMultipartForm& form)
{
    // A form belongs to the easy handle it is made for, so a pooled client borrows its handle here
    // already; Perform then finds the same one.
    TMime mime(curl_mime_init(FImpl->HandleFor(url)));
    if (!mime)
        throw std::runtime_error("curl_mime_init failed");
    // curl holds raw pointers to the cursors, so each is allocated separately and keeps its
    // address while the vector grows.
    std::vector<std::unique_ptr<TByteCursor>> cursors;
    auto check = [](CURLcode rc) {
        if (rc != CURLE_OK)
            throw std::runtime_error(std::string("multipart body: ") + curl_easy_strerror(rc));
    };
    for (const auto& p : form.Parts()) {
        curl_mimepart* part = curl_mime_addpart(mime.get());
        if (!part)
            throw std::runtime_error("curl_mime_addpart failed");
        check(curl_mime_name(part, p.Name.c_str()));
        switch (p.Kind) {
        case TMultipartForm::TPart::TKind::Field:
            check(curl_mime_data(part, p.Value.data(), p.Value.size()));
            break;
        case TMultipartForm::TPart::TKind::File:
            check(curl_mime_filedata(part, p.Value.c_str()));
            check(curl_mime_type(part, "application/octet-stream"));
            break;
        case TMultipartForm::TPart::TKind::Bytes:
            cursors.push_back(std::make_unique<TByteCursor>(TByteCursor{p.Data, p.Size}));
            // The null stands where curl takes a function to free the argument; the vector above
            // owns the cursors. Seek is given so that the part can be sent again from its start.
            check(curl_mime_data_cb(part, static_cast<curl_off_t>(p.Size), TByteCursor::Read, TByteCursor::Seek,
                                    nullptr, cursors.back().get()));
            if (!p.FileName.empty())
                check(curl_mime_filename(part, p.FileName.c_str()));
            check(curl_mime_type(part, p.ContentType.empty() ? "application/octet-stream" : p.ContentType.c_str()));
            break;
        }
    }
    // The body's own multipart type (with curl's boundary) replaces any default Content-Type.
    return Perform(*FImpl, url, FHeaders, {TRequestBody::TKind::Mime, nullptr, mime.get(), {}});
}

std::unique_ptr<THttpClient> NewHttpClient(std::shared_ptr<TConnectionPool> pool)
{
    return std::make_unique<THttpClient>(std::move(pool));
}

} // namespace wrenpost
