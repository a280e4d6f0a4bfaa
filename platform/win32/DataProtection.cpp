// Per-user protection through the system's data protection API (current-user scope).
#include "platform/DataProtection.h"

#include "SystemMessage.h"

#include <windows.h>

#include <dpapi.h>

#include <limits>

namespace platform {

namespace {

// Every blob of the system's data protection starts with its format version, 1, as a 32-bit
// number, and is longer than that header. Text never starts with three zero bytes, so this tells
// a blob from a plain file written earlier; the system itself only answers "cannot open".
constexpr std::string_view BlobVersion("\x01\x00\x00\x00", 4);
constexpr std::size_t ShortestBlob = 20;

bool IsProtectedBlob(std::string_view data)
{
    return data.size() >= ShortestBlob && data.substr(0, BlobVersion.size()) == BlobVersion;
}

struct TLocalBlob
{
    DATA_BLOB Blob{};
    ~TLocalBlob()
    {
        if (Blob.pbData)
            LocalFree(Blob.pbData);
    }
};

DATA_BLOB InBlob(std::string_view data)
{
    if (data.size() > std::numeric_limits<DWORD>::max())
        throw EDataProtectionError("data too long to protect");
    DATA_BLOB blob;
    blob.cbData = static_cast<DWORD>(data.size());
    blob.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(data.data()));
    return blob;
}

} // namespace

std::string ProtectData(std::string_view plain)
{
    DATA_BLOB in = InBlob(plain);
    TLocalBlob out;
    if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out.Blob))
        throw EDataProtectionError("CryptProtectData failed: " + SystemMessage(GetLastError()));
    return std::string(reinterpret_cast<const char*>(out.Blob.pbData), out.Blob.cbData);
}

std::optional<std::string> UnprotectData(std::string_view data)
{
    if (!IsProtectedBlob(data))
        return std::nullopt;
    DATA_BLOB in = InBlob(data);
    TLocalBlob out;
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out.Blob))
        throw EDataProtectionError("the protected data is damaged or was protected under another key: " +
                                   SystemMessage(GetLastError()));
    return std::string(reinterpret_cast<const char*>(out.Blob.pbData), out.Blob.cbData);
}

} // namespace platform
