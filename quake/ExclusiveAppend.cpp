#include "ExclusiveAppend.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace tremlark {

#ifdef _WIN32

bool AppendExclusive(const QString& path, const QByteArray& bytes)
{
    // No sharing: another handle open on the file makes this one fail, as intended.
    HANDLE file = CreateFileW(reinterpret_cast<LPCWSTR>(path.utf16()), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    bool written = false;
    LARGE_INTEGER zero{};
    if (SetFilePointerEx(file, zero, nullptr, FILE_END)) {
        DWORD done = 0;
        written = WriteFile(file, bytes.constData(), static_cast<DWORD>(bytes.size()), &done, nullptr) &&
                  done == static_cast<DWORD>(bytes.size());
    }
    CloseHandle(file);
    return written;
}

#else

namespace {

class FileDescriptor
{
public:
    explicit FileDescriptor(int fd) : FHandle(fd) {}
    ~FileDescriptor()
    {
        if (FHandle >= 0)
            ::close(FHandle);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return FHandle; }

private:
    int FHandle;
};

} // namespace

bool AppendExclusive(const QString& path, const QByteArray& bytes)
{
    const QByteArray name = path.toLocal8Bit();
    FileDescriptor file(::open(name.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    if (file.Get() < 0)
        return false;
    // Writers that honour the lock are shut out; one holding it now makes us give up the line.
    if (::flock(file.Get(), LOCK_EX | LOCK_NB) != 0)
        return false;
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(file.Get(), bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += n;
    }
    return true;
}

#endif

} // namespace tremlark
