#include "PrivateFile.h"

#include <windows.h>
#include <sddl.h>

#include <stdexcept>

namespace platform {

namespace {

struct THandle
{
    HANDLE Value = INVALID_HANDLE_VALUE;
    ~THandle()
    {
        if (Value != INVALID_HANDLE_VALUE)
            CloseHandle(Value);
    }
};

[[noreturn]] void Fail(const char* what, const std::filesystem::path& path)
{
    throw std::runtime_error(std::string(what) + " " + path.string() + ": error " + std::to_string(GetLastError()));
}

} // namespace

void WritePrivateFile(const std::filesystem::path& path, std::string_view bytes)
{
    // Protected DACL granting the owner alone full access, set at creation.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;FA;;;OW)", SDDL_REVISION_1, &descriptor,
                                                              nullptr))
        Fail("cannot build the security descriptor for", path);
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    const std::filesystem::path temp = path.wstring() + L".new";
    {
        THandle file;
        file.Value = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                 nullptr);
        LocalFree(descriptor);
        if (file.Value == INVALID_HANDLE_VALUE)
            Fail("cannot create", temp);
        DWORD written = 0;
        if (!WriteFile(file.Value, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
            written != bytes.size() || !FlushFileBuffers(file.Value))
            Fail("cannot write", temp);
    }
    if (!MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        Fail("cannot replace", path);
}

std::optional<std::string> ReadWholeFile(const std::filesystem::path& path)
{
    THandle file;
    file.Value = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file.Value == INVALID_HANDLE_VALUE) {
        if (GetLastError() == ERROR_FILE_NOT_FOUND)
            return std::nullopt;
        Fail("cannot open", path);
    }
    std::string content;
    char buffer[65536];
    DWORD n = 0;
    while (ReadFile(file.Value, buffer, sizeof buffer, &n, nullptr) && n > 0)
        content.append(buffer, n);
    return content;
}

} // namespace platform
