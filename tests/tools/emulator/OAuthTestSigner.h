#pragma once

#include <string>
#include <utility>
#include <vector>

namespace emulatortest {

using Params = std::vector<std::pair<std::string, std::string>>;

// RFC 5849 section 3.6 encoding, written here apart from the emulator's so the tests check it.
std::string Rfc5849Encode(const std::string& text);

// Base64 of HMAC-SHA1(key, text) straight from OpenSSL.
std::string HmacSha1(const std::string& key, const std::string& text);

// What a correct client signs with and sends.
struct OAuth1Signing
{
    std::string Method = "POST";
    std::string Url; // scheme, host and path, no query
    std::string ConsumerKey, ConsumerSecret;
    std::string Token, TokenSecret; // empty: no oauth_token
    std::string Nonce;              // empty: a fresh one
    std::string Timestamp = "1700000000";
    Params HeaderExtras; // signed and sent in the header (oauth_callback, oauth_verifier)
    Params SignedOnly;   // signed, sent by the caller in the query or body
};

// The base string for those values: parameters encoded, sorted by name then value.
std::string BaseString(const std::string& method, const std::string& url, Params parameters);

// The full "OAuth ..." header value.
std::string OAuth1Header(const OAuth1Signing& signing);

std::string FreshNonce();

} // namespace emulatortest
