/*
 * Reads, replaces, appends to and flushes whole files through raw descriptors, creating new ones
 * with access for the owner only. Replacement goes through a temporary file and a rename, while
 * appending writes to the target directly. Callers choose with `sync` whether a write also waits
 * for the disk, or flush later with SyncFile() and SyncFolder(). Errors are thrown with the path
 * and the system's reason.
 */
#include "platform/PrivateFile.h"

#include "UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace platform {

namespace {

[[noreturn]] void Fail(const std::string& what, const std::filesystem::path& path)
{
    throw std::runtime_error(what + " " + path.string() + ": " + std::strerror(errno));
}

// write() may take only part of the bytes, so it is repeated from where it stopped; an interrupted
// call is simply made again.
void WriteAll(int fd, std::string_view bytes, const std::filesystem::path& path)
{
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            Fail("cannot write", path);
        done += static_cast<std::size_t>(n);
    }
}

} // namespace

void WritePrivateFile(const std::filesystem::path& path, std::string_view bytes, bool sync)
{
    // Written beside the target under a unique name, made 0600 at creation, then renamed over
    // it: a reader sees the old file or the whole new one, never a part.
    std::string temp = (path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path()) /
                       ("." + path.filename().string() + ".XXXXXX");
    // mkstemp replaces the X's in place, so from here on `temp` holds the real name. It lies in
    // the target's folder because rename() cannot cross file systems.
    TUniqueFd fd(mkstemp(temp.data())); // mkstemp creates with mode 0600
    if (!fd.Valid())
        Fail("cannot create", temp);
    try {
        WriteAll(fd.Get(), bytes, temp);
        // The contents must be on disk before the rename, or a power cut could leave the new name
        // on an incomplete file.
        if (sync && ::fsync(fd.Get()) != 0)
            Fail("cannot flush", temp);
        fd.Reset();
        if (::rename(temp.c_str(), path.c_str()) != 0)
            Fail("cannot replace", path);
        // The rename itself must reach the disk, or a power cut may bring back the old file.
        const std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
        if (!sync)
            return;
        // By now the target is already replaced, so a folder that cannot be opened or flushed is
        // not reported; SyncFolder() does throw in that case.
        if (TUniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dir.Valid())
            ::fsync(dir.Get());
    } catch (...) {
        ::unlink(temp.c_str());
        throw;
    }
}

// The mode applies only when this call creates the file; an existing one keeps its own. O_APPEND
// puts each write at the current end of the file.
void AppendPrivateFile(const std::filesystem::path& path, std::string_view bytes, bool sync)
{
    TUniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
    if (!fd.Valid())
        Fail("cannot open", path);
    WriteAll(fd.Get(), bytes, path);
    if (sync && ::fdatasync(fd.Get()) != 0)
        Fail("cannot flush", path);
}

void SyncFile(const std::filesystem::path& path)
{
    TUniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.Valid())
        Fail("cannot open", path);
    if (::fdatasync(fd.Get()) != 0)
        Fail("cannot flush", path);
}

// Flushes the folder's entries, so that files created or renamed in it keep their names after a
// power cut. An empty path means the current folder.
void SyncFolder(const std::filesystem::path& folder)
{
    const std::filesystem::path name = folder.empty() ? "." : folder;
    TUniqueFd fd(::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.Valid())
        Fail("cannot open", name);
    if (::fsync(fd.Get()) != 0)
        Fail("cannot flush", name);
}

// A missing file gives nullopt and an empty one gives an empty string, so callers can tell them
// apart; other failures throw.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& path)
{
    TUniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.Valid()) {
        if (errno == ENOENT)
            return std::nullopt;
        Fail("cannot open", path);
    }
    std::string content;
    char buffer[65536];
    while (true) {
        const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            Fail("cannot read", path);
        if (n == 0)
            return content;
        content.append(buffer, static_cast<std::size_t>(n));
    }
}

} // namespace platform
