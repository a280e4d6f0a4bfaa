#include "platform/ExclusiveAppend.h"

#include <windows.h>

namespace platform {

bool AppendExclusive(const std::filesystem::path& path, std::string_view bytes) noexcept
{
    // No sharing: another handle open on the file makes this one fail, as intended.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    bool written = false;
    LARGE_INTEGER zero{};
    if (SetFilePointerEx(file, zero, nullptr, FILE_END)) {
        DWORD done = 0;
        written = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr) &&
                  done == static_cast<DWORD>(bytes.size());
    }
    CloseHandle(file);
    return written;
}

} // namespace platform
