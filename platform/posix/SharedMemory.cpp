/*
 * Shares memory between programs of one user through named POSIX objects. A TSharedMemory holds
 * the object's descriptor and, if it created the object, the name to remove on closing; MapView()
 * gives a TSharedMemoryView, which owns one mapping. The two have separate lifetimes: a view stays
 * usable after the block it came from is closed. Failures are not thrown but show as a block that
 * is not open or a view without an address.
 */
#include "platform/SharedMemory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace platform {
namespace {

// POSIX names are global to the machine, unlike the per-session names of the original
// platform, so a name with a slash is refused and a block of another user is never used.
bool ValidName(const std::string& name)
{
    return !name.empty() && name.find('/') == std::string::npos && name.size() < 250;
}

std::string PosixName(const std::string& name)
{
    return "/" + name;
}

// Asks the open descriptor and not the name, so the answer is about the very object in use. A
// failed fstat counts as not owned.
bool OwnedByMe(int fd)
{
    struct stat info = {};
    return fstat(fd, &info) == 0 && info.st_uid == geteuid();
}

} // namespace

TSharedMemoryView::~TSharedMemoryView()
{
    Release();
}

// The source is left without an address, so that only one view unmaps the memory.
TSharedMemoryView::TSharedMemoryView(TSharedMemoryView&& other) noexcept
    : FAddress(std::exchange(other.FAddress, nullptr)), FLength(std::exchange(other.FLength, 0))
{}

TSharedMemoryView& TSharedMemoryView::operator=(TSharedMemoryView&& other) noexcept
{
    if (this != &other) {
        Release();
        FAddress = std::exchange(other.FAddress, nullptr);
        FLength = std::exchange(other.FLength, 0);
    }
    return *this;
}

void TSharedMemoryView::Release() noexcept
{
    if (FAddress)
        munmap(FAddress, FLength);
    FAddress = nullptr;
    FLength = 0;
}

TSharedMemory::~TSharedMemory()
{
    Close();
}

// Taking FCreatedName away from the source matters as much as taking the descriptor: otherwise its
// destructor would remove the name while this object still uses the block.
TSharedMemory::TSharedMemory(TSharedMemory&& other) noexcept
    : FHandle(std::exchange(other.FHandle, -1)), FCreatedName(std::exchange(other.FCreatedName, {})),
      FWritable(std::exchange(other.FWritable, false)), FRefusal(std::move(other.FRefusal))
{}

TSharedMemory& TSharedMemory::operator=(TSharedMemory&& other) noexcept
{
    if (this != &other) {
        Close();
        FHandle = std::exchange(other.FHandle, -1);
        FCreatedName = std::exchange(other.FCreatedName, {});
        FWritable = std::exchange(other.FWritable, false);
        FRefusal = std::move(other.FRefusal);
    }
    return *this;
}

// Removes the name only if this object created it. Programs that already have the block open or
// mapped keep it; later opens by name no longer find it. May be called repeatedly.
void TSharedMemory::Close() noexcept
{
    if (FHandle >= 0)
        ::close(FHandle);
    FHandle = -1;
    if (!FCreatedName.empty())
        shm_unlink(PosixName(FCreatedName).c_str());
    FCreatedName.clear();
}

TSharedMemory TSharedMemory::CreateForWriting(const std::string& name, std::size_t size)
{
    TSharedMemory block;
    if (!ValidName(name))
        return block;
    // O_EXCL makes the call fail if the name exists, which is how `created` tells a new block from
    // one that is merely joined.
    int fd = shm_open(PosixName(name).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    const bool created = fd >= 0;
    if (!created && errno == EEXIST)
        fd = shm_open(PosixName(name).c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd < 0)
        return block;
    block.FHandle = fd;
    block.FWritable = true;
    if (created)
        block.FCreatedName = name;
    struct stat info = {};
    // Runs after the fields are set, so that Close() releases the descriptor and, for a block
    // created here, the name too.
    if (!OwnedByMe(fd) || fstat(fd, &info) != 0) {
        block.Close();
        return block;
    }
    // A block that already exists keeps its contents, as the system hands back the same one.
    if (static_cast<std::size_t>(info.st_size) < size && ftruncate(fd, static_cast<off_t>(size)) != 0)
        block.Close();
    return block;
}

// A block that is not open on return carries the reason in FRefusal.
TSharedMemory TSharedMemory::OpenReadOnly(const std::string& name)
{
    TSharedMemory block;
    if (!ValidName(name)) {
        block.FRefusal = "not a valid block name";
        return block;
    }
    const int fd = shm_open(PosixName(name).c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) {
        block.FRefusal = errno == ENOENT ? "no such block" : std::strerror(errno);
        return block;
    }
    block.FHandle = fd;
    if (!OwnedByMe(fd)) {
        block.Close();
        block.FRefusal = "it belongs to another user";
    }
    return block;
}

void TSharedMemory::Remove(const std::string& name)
{
    if (ValidName(name))
        shm_unlink(PosixName(name).c_str());
}

bool TSharedMemory::IsOpen() const
{
    return FHandle >= 0;
}

// True also when the name is gone altogether (ENOENT). When the comparison cannot be made, for
// example because opening fails for another reason, the answer is false.
bool TSharedMemory::NameNowNamesAnother(const std::string& name) const
{
    if (FHandle < 0 || !ValidName(name))
        return false;
    const int fd = shm_open(PosixName(name).c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0)
        return errno == ENOENT;
    struct stat now = {};
    struct stat held = {};
    // An object that was removed and made again under the same name differs in device or inode
    // from the one held here.
    const bool another =
        fstat(fd, &now) == 0 && fstat(FHandle, &held) == 0 && (now.st_ino != held.st_ino || now.st_dev != held.st_dev);
    ::close(fd);
    return another;
}

TSharedMemoryView TSharedMemory::MapView(std::size_t length, TViewAccess access) const
{
    // mmap refuses a length of 0, and a writable shared mapping needs a descriptor opened for
    // writing.
    if (FHandle < 0 || length == 0 || (access == TViewAccess::Write && !FWritable))
        return {};
    // Touching pages past the end of the object would kill the process, so a block that is
    // shorter than asked (another program made it, or its writer has not sized it yet) gives no view.
    struct stat info = {};
    if (fstat(FHandle, &info) != 0 || info.st_size < 0 || static_cast<std::size_t>(info.st_size) < length)
        return {};
    const int protection = access == TViewAccess::Write ? PROT_READ | PROT_WRITE : PROT_READ;
    void* address = mmap(nullptr, length, protection, MAP_SHARED, FHandle, 0);
    if (address == MAP_FAILED)
        return {};
    return TSharedMemoryView(address, length);
}

} // namespace platform
