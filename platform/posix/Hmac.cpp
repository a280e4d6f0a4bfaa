// HMAC-SHA256 through OpenSSL 3's MAC interface.
#include "platform/Hmac.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

namespace platform {
namespace {

// Computes HMAC-SHA256 tags and compares byte runs. The single-block overload forwards to the one
// taking parts, which makes a new context for each call from an algorithm object shared by all
// calls, feeds the parts in order and then takes the tag. A failing step throws, and the deleters
// free the context on that path too.
struct TMacDeleter
{
    void operator()(EVP_MAC* mac) const { EVP_MAC_free(mac); }
};
struct TMacContextDeleter
{
    void operator()(EVP_MAC_CTX* ctx) const { EVP_MAC_CTX_free(ctx); }
};

const unsigned char* Bytes(std::string_view s)
{
    return reinterpret_cast<const unsigned char*>(s.data());
}

} // namespace

THmacSha256 HmacSha256(std::string_view key, std::initializer_list<std::string_view> parts)
{
    // Fetched once: the lookup goes through OpenSSL's provider tables.
    static const std::unique_ptr<EVP_MAC, TMacDeleter> mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
    if (!mac)
        throw std::runtime_error("OpenSSL has no HMAC");
    const std::unique_ptr<EVP_MAC_CTX, TMacContextDeleter> ctx(EVP_MAC_CTX_new(mac.get()));
    char digest[] = "SHA256";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                 OSSL_PARAM_construct_end()};
    // An empty key still needs a valid pointer.
    static const unsigned char noKey = 0;
    if (!ctx || EVP_MAC_init(ctx.get(), key.empty() ? &noKey : Bytes(key), key.size(), params) != 1)
        throw std::runtime_error("HMAC-SHA256 cannot start");
    // Part borders leave no trace: {"ab", "c"} and {"a", "bc"} give the same tag. Empty parts are
    // skipped, as their data pointer may be null.
    for (const std::string_view part : parts)
        if (!part.empty() && EVP_MAC_update(ctx.get(), Bytes(part), part.size()) != 1)
            throw std::runtime_error("HMAC-SHA256 failed");
    THmacSha256 tag{};
    std::size_t length = 0;
    if (EVP_MAC_final(ctx.get(), tag.data(), &length, tag.size()) != 1 || length != tag.size())
        throw std::runtime_error("HMAC-SHA256 failed");
    return tag;
}

THmacSha256 HmacSha256(std::string_view key, std::string_view data)
{
    return HmacSha256(key, {data});
}

bool ConstantTimeEqual(std::span<const unsigned char> a, std::span<const unsigned char> b)
{
    // CRYPTO_memcmp does not stop at the first difference. Two empty runs are equal without their
    // pointers being used.
    return a.size() == b.size() && (a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0);
}

} // namespace platform
