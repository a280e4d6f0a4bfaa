#include "HttpExchange.h"

#include "BodyCompression.h"

#include <strings.h>

#include <array>
#include <iterator>
#include <memory>

namespace emulator {
namespace {

constexpr const char* MultipartType = "multipart/form-data";

// Header values arrive trimmed, so a leading blank can only be this marker.
constexpr char HiddenMarker = ' ';

// Entries the server library adds to every request after reading the client's headers.
constexpr std::array<const char*, 4> AddedByServer = {"LOCAL_ADDR", "LOCAL_PORT", "REMOTE_ADDR", "REMOTE_PORT"};

// The added entry is the last of its name; a client's own header of that name stays.
bool IsAddedByServer(const httplib::Headers& headers, httplib::Headers::const_iterator entry)
{
    for (const char* name : AddedByServer)
        if (entry->first == name)
            return std::next(entry) == headers.upper_bound(name);
    return false;
}

} // namespace

void KeepMultipartBodyRaw(const httplib::Request& request)
{
    if (!request.is_multipart_form_data())
        return;
    // The request object itself is not const; only the hook's view of it is.
    auto& headers = const_cast<httplib::Request&>(request).headers;
    auto [first, last] = headers.equal_range("Content-Type");
    for (auto it = first; it != last; ++it)
        if (it->second.rfind(MultipartType, 0) == 0)
            it->second.insert(it->second.begin(), HiddenMarker);
}

TRecordedRequest ToRecordedRequest(const httplib::Request& request)
{
    TRecordedRequest recorded;
    recorded.Method = request.method;
    const auto queryStart = request.target.find('?');
    recorded.Path = request.target.substr(0, queryStart);
    if (queryStart != std::string::npos)
        recorded.Query = request.target.substr(queryStart + 1);
    for (auto entry = request.headers.begin(); entry != request.headers.end(); ++entry) {
        if (IsAddedByServer(request.headers, entry))
            continue;
        std::string value = entry->second;
        if (strcasecmp(entry->first.c_str(), "Content-Type") == 0 && !value.empty() && value.front() == HiddenMarker)
            value.erase(0, 1);
        recorded.Headers.emplace_back(entry->first, value);
    }
    recorded.Body = request.body;
    return recorded;
}

void WriteAnswer(const TCannedResponse& answer, httplib::Response& response)
{
    response.status = answer.Status;
    auto body = std::make_shared<const std::string>(EncodeBody(answer.Body, answer.Encoding));
    if (!body->empty()) {
        // Served through a provider: the library gzips a text body in response.body on its own
        // whenever the client accepts gzip, which would change what the test asked for. A cut body
        // stops halfway, and the library closes the connection when its provider fails.
        const std::size_t end = answer.CutBody ? body->size() / 2 : body->size();
        response.set_content_provider(body->size(), "",
                                      [body, end](size_t offset, size_t length, httplib::DataSink& sink) {
                                          if (offset >= end)
                                              return false;
                                          return sink.write(body->data() + offset, std::min(length, end - offset));
                                      });
        response.headers.erase("Content-Type");
    }
    for (const auto& [name, value] : answer.Headers)
        response.set_header(name, value);
    if (answer.Encoding != TBodyEncoding::Identity)
        response.set_header("Content-Encoding", ContentEncodingName(answer.Encoding));
}

} // namespace emulator
