#include "platform/InstanceLock.h"

#include "RunDir.h"
#include "UniqueFd.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace platform {
namespace {

int FlockRetrying(int fd, int operation)
{
    int result = 0;
    do
        result = flock(fd, operation);
    while (result != 0 && errno == EINTR);
    return result;
}

[[noreturn]] void ThrowOsError(const std::string& what, const std::filesystem::path& path)
{
    throw std::runtime_error(what + " " + path.string() + ": " + std::strerror(errno));
}

} // namespace

struct TInstanceLock::TImpl
{
    // Closing the descriptor releases the lock; the file stays so no other instance races on it.
    TUniqueFd Fd;
};

TInstanceLock::TInstanceLock() : FImpl(std::make_unique<TImpl>())
{}

TInstanceLock::~TInstanceLock() = default;

std::unique_ptr<TInstanceLock> TInstanceLock::Acquire(const TInstanceLockSettings& settings, bool admitAnother)
{
    const std::filesystem::path path = RunDir(settings.RunDirPrefix) / (settings.Name + ".lock");
    // O_NOFOLLOW: a planted link must not make us create or lock some other file.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
    if (fd < 0)
        ThrowOsError("cannot open the lock file", path);
    std::unique_ptr<TInstanceLock> lock(new TInstanceLock());
    lock->FImpl->Fd = TUniqueFd(fd);

    if (!admitAnother) {
        if (FlockRetrying(fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK)
                return nullptr;
            ThrowOsError("cannot lock", path);
        }
    }
    // From now on this instance only marks that it runs; others started with an argument may
    // join. A starting instance holds the exclusive lock only for this short moment.
    if (FlockRetrying(fd, LOCK_SH) != 0)
        ThrowOsError("cannot lock", path);
    return lock;
}

} // namespace platform
