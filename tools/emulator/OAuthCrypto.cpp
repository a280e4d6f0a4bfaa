/*
 * Wraps OpenSSL for the OAuth code: digests and HMAC as text, the PKCE challenge, base64 both
 * ways, random tokens and a comparison for secrets. The functions keep no state of their own. A
 * failing HMAC, hex digest or random draw throws, while undecodable base64 gives an empty
 * optional, so bad input from a client stays apart from a failure of the library.
 */
#include "OAuthCrypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <memory>
#include <stdexcept>
#include <vector>

namespace emulator {
namespace {

std::string Base64(const unsigned char* data, std::size_t size)
{
    // Three bytes make four characters, rounded up: 20 bytes give 4 * (22 / 3) = 28.
    // EVP_EncodeBlock also writes a closing zero, which falls on the string's own terminator.
    std::string text(4 * ((size + 2) / 3), '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), data, static_cast<int>(size));
    text.resize(static_cast<std::size_t>(written));
    return text;
}

// Hashes the pieces in order as if they were one text, without joining them first. After a failed
// step ok stays false, the remaining updates are skipped and failure becomes the exception's
// message.
std::string DigestHex(const EVP_MD* type, const std::vector<std::string_view>& pieces, const char* failure)
{
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    bool ok = context && EVP_DigestInit_ex(context.get(), type, nullptr) == 1;
    for (std::string_view piece : pieces)
        ok = ok && EVP_DigestUpdate(context.get(), piece.data(), piece.size()) == 1;
    if (!ok || EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1)
        throw std::runtime_error(failure);
    static constexpr char Digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        // High half first, so each byte gives two digits: 0x0a becomes 0a.
        hex += Digits[digest[i] >> 4];
        hex += Digits[digest[i] & 0x0f];
    }
    return hex;
}

} // namespace

std::string HmacSha1Base64(std::string_view key, std::string_view text)
{
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (!HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(text.data()),
              text.size(), digest.data(), &length))
        throw std::runtime_error("HMAC-SHA1 failed");
    return Base64(digest.data(), length);
}

// A SHA-256 digest has 32 bytes, so the challenge comes to 43 characters: 44 in base64, less one
// '='.
std::string S256Challenge(std::string_view verifier)
{
    std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
    SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest.data());
    return Base64Url(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

std::string Base64Url(std::string_view bytes)
{
    std::string text = Base64(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    // For empty input find_last_not_of returns npos, which plus one wraps to 0, so the erase does
    // nothing.
    text.erase(text.find_last_not_of('=') + 1);
    std::replace(text.begin(), text.end(), '+', '-');
    std::replace(text.begin(), text.end(), '/', '_');
    return text;
}

std::string Sha256Hex(std::string_view bytes)
{
    return Sha256Hex(std::vector<std::string_view>{bytes});
}

std::string Sha256Hex(const std::vector<std::string_view>& pieces)
{
    return DigestHex(EVP_sha256(), pieces, "SHA-256 failed");
}

std::string Md5Hex(std::string_view bytes)
{
    return DigestHex(EVP_md5(), {bytes}, "MD5 failed");
}

std::optional<std::string> Base64Decode(std::string_view text)
{
    // Unpadded text is refused unless its length happens to be a multiple of four. Empty text is
    // valid and gives an empty string, not nullopt.
    if (text.size() % 4 != 0)
        return std::nullopt;
    if (text.empty())
        return std::string();
    std::vector<unsigned char> bytes(text.size() / 4 * 3);
    const int written = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                        static_cast<int>(text.size()));
    if (written < 0)
        return std::nullopt;
    // EVP_DecodeBlock counts the padding as zero bytes.
    std::size_t size = static_cast<std::size_t>(written);
    // Takes one byte off for each trailing '=': TWE= decodes to three bytes, of which the two of
    // "Ma" remain.
    for (std::size_t i = text.size(); i > 0 && text[i - 1] == '=' && size > 0; --i)
        --size;
    return std::string(reinterpret_cast<const char*>(bytes.data()), size);
}

std::string RandomText(std::size_t length, std::string_view alphabet)
{
    if (alphabet.empty() || alphabet.size() > 256)
        throw std::invalid_argument("alphabet size out of range");
    // Bytes at or above the largest multiple of the alphabet size are drawn again, so no letter is favoured.
    const unsigned limit = 256 - 256 % static_cast<unsigned>(alphabet.size());
    std::string text;
    text.reserve(length);
    std::array<unsigned char, 64> pool{};
    while (text.size() < length) {
        if (RAND_bytes(pool.data(), static_cast<int>(pool.size())) != 1)
            throw std::runtime_error("RAND_bytes failed");
        // With the 62 characters of RandomToken the limit is 256 - 8 = 248, so bytes 248 to 255
        // are dropped; with ten digits it is 250. The outer loop refills the pool until the text
        // is long enough.
        for (const unsigned char byte : pool)
            if (byte < limit && text.size() < length)
                text += alphabet[byte % alphabet.size()];
    }
    return text;
}

// Letters and digits only, so callers can put a token into a form body or a URL without encoding
// it.
std::string RandomToken(std::size_t length)
{
    return RandomText(length, "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
}

// CRYPTO_memcmp takes the same time wherever the bytes differ, so timing does not show how much of
// a guess was right. Texts of different length return at once.
bool SameText(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace emulator
