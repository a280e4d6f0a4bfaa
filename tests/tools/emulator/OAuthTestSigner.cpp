/*
 * Turns a set of signing values into an OAuth 1.0 Authorization header. OAuth1Header collects the
 * protocol parameters, adds those that travel elsewhere, lets BaseString encode, sort and join
 * them, and signs the result through HmacSha1 with a key made of both secrets. The nonce counter
 * is the only state kept between calls.
 */
#include "OAuthTestSigner.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <stdexcept>

namespace emulatortest {

std::string Rfc5849Encode(const std::string& text)
{
    std::string out;
    for (const unsigned char c : text) {
        // isalnum depends on the locale and may accept bytes from 0x80 up; the range check sends
        // every byte of a multi-byte UTF-8 character to the escape branch.
        if (std::isalnum(c) && c < 0x80) {
            out += static_cast<char>(c);
        } else if (c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            out += escaped;
        }
    }
    return out;
}

std::string HmacSha1(const std::string& key, const std::string& text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(text.data()),
              text.size(), digest, &length))
        throw std::runtime_error("HMAC failed");
    // A SHA-1 digest of 20 bytes becomes 28 characters, and EVP_EncodeBlock adds a terminating
    // zero, so 29 bytes are used.
    unsigned char base64[64];
    const int written = EVP_EncodeBlock(base64, digest, static_cast<int>(length));
    return std::string(reinterpret_cast<const char*>(base64), static_cast<std::size_t>(written));
}

std::string BaseString(const std::string& method, const std::string& url, Params parameters)
{
    for (auto& [name, value] : parameters) {
        name = Rfc5849Encode(name);
        value = Rfc5849Encode(value);
    }
    // Sorting follows encoding because the order is that of the encoded text: '[' comes after 'B',
    // but "%5B" comes before it.
    std::sort(parameters.begin(), parameters.end());
    std::string joined;
    for (const auto& [name, value] : parameters)
        joined += (joined.empty() ? "" : "&") + name + "=" + value;
    // The joined parameters are encoded a second time here, so a space in a value ends up as
    // "%2520".
    return method + "&" + Rfc5849Encode(url) + "&" + Rfc5849Encode(joined);
}

std::string OAuth1Header(const OAuth1Signing& s)
{
    Params header = {{"oauth_consumer_key", s.ConsumerKey},
                     {"oauth_nonce", s.Nonce.empty() ? FreshNonce() : s.Nonce},
                     {"oauth_signature_method", "HMAC-SHA1"},
                     {"oauth_timestamp", s.Timestamp}};
    if (!s.Token.empty())
        header.emplace_back("oauth_token", s.Token);
    header.emplace_back("oauth_version", "1.0");
    header.insert(header.end(), s.HeaderExtras.begin(), s.HeaderExtras.end());

    // The signature is appended to the header after this copy is signed, as it cannot cover
    // itself.
    Params signedParams = header;
    signedParams.insert(signedParams.end(), s.SignedOnly.begin(), s.SignedOnly.end());
    // The ampersand stays even when the token secret is empty.
    const std::string key = Rfc5849Encode(s.ConsumerSecret) + "&" + Rfc5849Encode(s.TokenSecret);
    header.emplace_back("oauth_signature", HmacSha1(key, BaseString(s.Method, s.Url, signedParams)));

    std::string value = "OAuth ";
    for (std::size_t i = 0; i < header.size(); ++i)
        value += (i ? "," : "") + header[i].first + "=\"" + Rfc5849Encode(header[i].second) + "\"";
    return value;
}

std::string FreshNonce()
{
    // Atomic, so threads of one process never draw the same number; the first nonce is
    // "testnonce1".
    static std::atomic<int> counter{0};
    return "testnonce" + std::to_string(++counter);
}

} // namespace emulatortest
