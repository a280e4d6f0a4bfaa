#include "platform/PrivateFile.h"

#include "SystemMessage.h"
#include "WideText.h"

#include <windows.h>

#include <sddl.h>

#include <atomic>
#include <stdexcept>
#include <string>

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

// The path in UTF-8: the narrow form of a path is in the ANSI code page, which may not hold it.
[[noreturn]] void Fail(const char* what, const std::filesystem::path& path, DWORD error)
{
    throw std::runtime_error(std::string(what) + " " + ToUtf8(path.wstring()) + ": " + SystemMessage(error));
}

// A protected DACL granting the current user alone full access. The user is named by SID rather
// than as "owner rights" (OW), which Wine does not map to the file's owner: its files came out
// with no access for anyone.
std::wstring PrivateDescriptor()
{
    THandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token.Value)) {
        token.Value = INVALID_HANDLE_VALUE;
        throw std::runtime_error("cannot read the process token: " + SystemMessage(GetLastError()));
    }
    DWORD size = 0;
    GetTokenInformation(token.Value, TokenUser, nullptr, 0, &size);
    std::string buffer(size, '\0');
    if (size == 0 || !GetTokenInformation(token.Value, TokenUser, buffer.data(), size, &size))
        throw std::runtime_error("cannot read the current user: " + SystemMessage(GetLastError()));
    wchar_t* sid = nullptr;
    if (!ConvertSidToStringSidW(reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid, &sid))
        throw std::runtime_error("cannot name the current user: " + SystemMessage(GetLastError()));
    std::wstring descriptor = L"D:P(A;;FA;;;" + std::wstring(sid) + L")";
    LocalFree(sid);
    return descriptor;
}

// A file created readable by the current user alone; access and disposition as CreateFileW's.
void OpenPrivate(THandle& file, const std::filesystem::path& path, DWORD access, DWORD disposition, DWORD share = 0)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(PrivateDescriptor().c_str(), SDDL_REVISION_1, &descriptor,
                                                              nullptr))
        Fail("cannot build the security descriptor for", path, GetLastError());
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    file.Value = CreateFileW(path.c_str(), access, share, &attributes, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    const DWORD error = GetLastError();
    LocalFree(descriptor);
    if (file.Value == INVALID_HANDLE_VALUE)
        Fail("cannot create", path, error);
}

void WriteAll(const THandle& file, const std::filesystem::path& path, std::string_view bytes, bool flush)
{
    if (bytes.size() > MAXDWORD)
        throw std::runtime_error("too much to write to " + ToUtf8(path.wstring()));
    DWORD written = 0;
    if (!WriteFile(file.Value, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written != bytes.size() || (flush && !FlushFileBuffers(file.Value)))
        Fail("cannot write", path, GetLastError());
}

void WriteNew(const std::filesystem::path& temp, std::string_view bytes, bool flush)
{
    THandle file;
    OpenPrivate(file, temp, GENERIC_WRITE, CREATE_ALWAYS);
    WriteAll(file, temp, bytes, flush);
}

// An appender and SyncFile may hold the file at once, from two threads.
constexpr DWORD SharedWriting = FILE_SHARE_READ | FILE_SHARE_WRITE;

} // namespace

void WritePrivateFile(const std::filesystem::path& path, std::string_view bytes, bool sync)
{
    // Written beside the target, then moved over it: a reader sees the old file or the whole new
    // one. The temporary name is this write's own, so two writers of one file never share it.
    static std::atomic<unsigned> written{0};
    const std::filesystem::path temp =
        path.wstring() + L".new-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++written);
    try {
        WriteNew(temp, bytes, sync);
        if (!MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | (sync ? MOVEFILE_WRITE_THROUGH : 0)))
            Fail("cannot replace", path, GetLastError());
    } catch (...) {
        DeleteFileW(temp.c_str());
        throw;
    }
}

void AppendPrivateFile(const std::filesystem::path& path, std::string_view bytes, bool sync)
{
    THandle file;
    OpenPrivate(file, path, FILE_APPEND_DATA, OPEN_ALWAYS, SharedWriting);
    WriteAll(file, path, bytes, sync);
}

void SyncFile(const std::filesystem::path& path)
{
    THandle file;
    file.Value =
        CreateFileW(path.c_str(), GENERIC_WRITE, SharedWriting, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file.Value == INVALID_HANDLE_VALUE)
        Fail("cannot open", path, GetLastError());
    if (!FlushFileBuffers(file.Value))
        Fail("cannot flush", path, GetLastError());
}

void SyncFolder(const std::filesystem::path&)
{
    // A folder's names cannot be flushed without backup rights here: a replacement that must
    // outlive a power cut at once is written with sync, whose MOVEFILE_WRITE_THROUGH waits for it.
}

std::optional<std::string> ReadWholeFile(const std::filesystem::path& path)
{
    THandle file;
    file.Value = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                             nullptr);
    if (file.Value == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // A missing folder on the way means the file does not exist either, as on POSIX.
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return std::nullopt;
        Fail("cannot open", path, error);
    }
    std::string content;
    char buffer[65536];
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(file.Value, buffer, sizeof buffer, &n, nullptr))
            Fail("cannot read", path, GetLastError());
        if (n == 0)
            return content;
        content.append(buffer, n);
    }
}

} // namespace platform
