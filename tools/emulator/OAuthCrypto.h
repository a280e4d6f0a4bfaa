#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace emulator {

// Base64 (standard alphabet, padded) of HMAC-SHA1 over text with key. Throws on an OpenSSL failure.
std::string HmacSha1Base64(std::string_view key, std::string_view text);

// The RFC 7636 "S256" challenge: base64url of SHA-256 over the verifier, without padding.
std::string S256Challenge(std::string_view verifier);

// Lower-case hexadecimal SHA-256 of the bytes (uploaded files are compared by it).
std::string Sha256Hex(std::string_view bytes);
// The same for the pieces joined in order. Throws on an OpenSSL failure.
std::string Sha256Hex(const std::vector<std::string_view>& pieces);

// Lower-case hexadecimal MD5 of the bytes, as a drive reports its files'. Throws on an OpenSSL failure.
std::string Md5Hex(std::string_view bytes);

// Base64 of the URL-safe alphabet without padding, as JSON web tokens carry their parts.
std::string Base64Url(std::string_view bytes);

// Standard Base64 decoding; empty when the text is not Base64.
std::optional<std::string> Base64Decode(std::string_view text);

// Length characters drawn uniformly from the alphabet with RAND_bytes (rejection sampling).
std::string RandomText(std::size_t length, std::string_view alphabet);
std::string RandomToken(std::size_t length); // letters and digits

// Comparison whose time does not depend on where the texts differ.
bool SameText(std::string_view a, std::string_view b);

} // namespace emulator
