#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace wrenpost {

// Response body -> the library's text form: UTF-8 without a byte-order mark (bytes that are not
// UTF-8 become U+FFFD), every line ended by CR LF, the last one included. Empty body: empty text.
std::string StreamToText(std::string_view body);

// application/x-www-form-urlencoded body from "name=value" lines; lines without "=" are left out.
std::string EncodeFormBody(const std::vector<std::string>& lines);

// The WHATWG form encoding of one name or value.
std::string FormUrlEncode(std::string_view text);

// Decodes a body by its Content-Encoding ("gzip", "deflate"; anything else is returned as is).
// Throws std::runtime_error on corrupt data.
std::string DecodeContent(const std::string& contentEncoding, std::string body);

} // namespace wrenpost
