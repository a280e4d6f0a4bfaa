#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace emulator {

// One part of a multipart/form-data body.
struct TFormPart
{
    std::string Name;
    std::optional<std::string> FileName; // present when the disposition names a file
    std::string ContentType;             // empty when the part has no Content-Type header
    std::string_view Data;               // within the parsed body
};

// The boundary of a "multipart/form-data; boundary=..." value (quoted or not), or nothing when
// the value is not that type or carries no usable boundary.
std::optional<std::string> MultipartBoundary(std::string_view contentType);

// The parts in body order; their data stays within body. Throws std::runtime_error naming the fault when the body does
// not follow RFC 7578: a missing delimiter or close, a part without headers' end, a header line without a colon, or a
// part that is not "form-data" with a name.
std::vector<TFormPart> ParseMultipart(std::string_view body, std::string_view boundary);

} // namespace emulator
