// Per-user protection through the system's data protection API (current-user scope).
#include "DataProtection.h"

#include <windows.h>
#include <dpapi.h>

namespace platform {

namespace {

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
        throw DataProtectionError("CryptProtectData failed with error " + std::to_string(GetLastError()));
    return std::string(reinterpret_cast<const char*>(out.Blob.pbData), out.Blob.cbData);
}

std::optional<std::string> UnprotectData(std::string_view data)
{
    // The system cannot tell "not protected" from "damaged"; plain files of earlier versions
    // must still be read, so any refusal counts as not protected.
    DATA_BLOB in = InBlob(data);
    TLocalBlob out;
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out.Blob))
        return std::nullopt;
    return std::string(reinterpret_cast<const char*>(out.Blob.pbData), out.Blob.cbData);
}

} // namespace platform
