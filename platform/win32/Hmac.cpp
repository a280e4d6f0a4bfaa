// HMAC-SHA256 through the system's CNG, the SHA-256 provider opened with the HMAC flag.
#include "platform/Hmac.h"

#include <windows.h>

#include <bcrypt.h>

#include <limits>
#include <stdexcept>
#include <string>

namespace platform {
namespace {

bool Succeeded(NTSTATUS status)
{
    return status >= 0;
}

[[noreturn]] void Fail(const char* what, NTSTATUS status)
{
    throw std::runtime_error(std::string("HMAC-SHA256: ") + what + " failed (status " +
                             std::to_string(static_cast<unsigned long>(status)) + ")");
}

ULONG LengthOf(std::string_view s)
{
    if (s.size() > std::numeric_limits<ULONG>::max())
        throw std::runtime_error("HMAC-SHA256: input too long");
    return static_cast<ULONG>(s.size());
}

PUCHAR Bytes(std::string_view s)
{
    return reinterpret_cast<PUCHAR>(const_cast<char*>(s.data()));
}

struct TAlgorithm
{
    BCRYPT_ALG_HANDLE Handle = nullptr;
    TAlgorithm()
    {
        const NTSTATUS status =
            BCryptOpenAlgorithmProvider(&Handle, BCRYPT_SHA256_ALGORITHM, nullptr, BCRYPT_ALG_HANDLE_HMAC_FLAG);
        if (!Succeeded(status))
            Fail("opening the provider", status);
    }
    ~TAlgorithm() { BCryptCloseAlgorithmProvider(Handle, 0); }
    TAlgorithm(const TAlgorithm&) = delete;
    TAlgorithm& operator=(const TAlgorithm&) = delete;
};

struct THash
{
    BCRYPT_HASH_HANDLE Handle = nullptr;
    ~THash()
    {
        if (Handle)
            BCryptDestroyHash(Handle);
    }
};

} // namespace

THmacSha256 HmacSha256(std::string_view key, std::initializer_list<std::string_view> parts)
{
    // Opened once; CNG's algorithm handles may be shared between threads.
    static const TAlgorithm algorithm;
    // An empty key still needs a valid pointer.
    static unsigned char noKey = 0;
    THash hash;
    NTSTATUS status = BCryptCreateHash(algorithm.Handle, &hash.Handle, nullptr, 0, key.empty() ? &noKey : Bytes(key),
                                       LengthOf(key), 0);
    if (!Succeeded(status))
        Fail("making the hash", status);
    for (const std::string_view part : parts) {
        if (part.empty())
            continue;
        status = BCryptHashData(hash.Handle, Bytes(part), LengthOf(part), 0);
        if (!Succeeded(status))
            Fail("hashing", status);
    }
    THmacSha256 tag{};
    status = BCryptFinishHash(hash.Handle, tag.data(), static_cast<ULONG>(tag.size()), 0);
    if (!Succeeded(status))
        Fail("finishing", status);
    return tag;
}

THmacSha256 HmacSha256(std::string_view key, std::string_view data)
{
    return HmacSha256(key, {data});
}

bool ConstantTimeEqual(std::span<const unsigned char> a, std::span<const unsigned char> b)
{
    if (a.size() != b.size())
        return false;
    // Every byte is looked at whatever the earlier ones held; volatile keeps the compiler from
    // turning the loop into an early exit.
    volatile unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        difference = difference | static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

} // namespace platform
