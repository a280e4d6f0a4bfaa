#include "RecordLine.h"

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <limits>
#include <stdexcept>

namespace emulator {
namespace {

bool IsValidUtf8(const std::string& text)
{
    try {
        // nlohmann checks UTF-8 strictly when it serialises; only the verdict is wanted here.
        (void)nlohmann::json(text).dump();
        return true;
    } catch (const nlohmann::json::type_error&) {
        return false;
    }
}

std::string Base64(const std::string& bytes)
{
    if (bytes.size() > static_cast<size_t>(std::numeric_limits<int>::max() / 4 * 3))
        throw std::runtime_error("body too large for Base64");
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(written));
    return out;
}

} // namespace

std::string RecordLine(const TRecordedRequest& request)
{
    nlohmann::ordered_json line;
    line["method"] = request.Method;
    line["path"] = request.Path;
    line["query"] = request.Query;
    line["received_ms"] = request.ReceivedMs;
    line["connection"] = request.Connection;
    line["connections_accepted"] = request.ConnectionsAccepted;
    line["headers"] = nlohmann::ordered_json::array();
    for (const auto& [name, value] : request.Headers)
        line["headers"].push_back({name, value});
    if (IsValidUtf8(request.Body))
        line["body"] = request.Body;
    else
        line["body_base64"] = Base64(request.Body);
    // Header bytes that are not UTF-8 are replaced rather than losing the whole line.
    return line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

} // namespace emulator
