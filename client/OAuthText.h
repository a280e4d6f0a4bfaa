#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace wrenpost {

// RFC 5849 section 3.6: UTF-8 bytes, unreserved characters kept, the rest as %XX.
std::string PercentEncode(const std::string& text);

// Appends name=value to an "&"-joined parameter text; both taken as given.
void AddParam(std::string& params, const std::string& name, const std::string& value);

// "a=1&b=2" as (name, value) pairs, split at any of the separators and then at each piece's
// first "="; nothing is decoded. A piece without "=" has an empty value.
std::vector<std::pair<std::string, std::string>> SplitNameValuePairs(const std::string& text, const char* separators);

// 32 characters from the 62-character nonce alphabet.
std::string MakeNonce();

// Base64 of HMAC-SHA1 over the text's bytes with the key's bytes.
std::string HmacSha1Base64(const std::string& text, const std::string& key);

// n characters of the PKCE verifier / OAuth state alphabet.
std::string RandomText(int n);

// RFC 7636 "S256" challenge: base64url of SHA-256, without padding.
std::string MakeChallenge(const std::string& verifier);

// Where signatures take their nonce from. Tests replace it to reproduce known signatures;
// unset means the cryptographic random source.
std::function<std::string()>& NonceSource();

} // namespace wrenpost
