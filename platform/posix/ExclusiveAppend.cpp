#include "platform/ExclusiveAppend.h"

#include "UniqueFd.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

bool AppendExclusive(const std::filesystem::path& path, std::string_view bytes) noexcept
{
    TUniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    if (!file.Valid())
        return false;
    // Writers that honour the lock are shut out; one holding it now makes us give up the line.
    if (::flock(file.Get(), LOCK_EX | LOCK_NB) != 0)
        return false;
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(file.Get(), bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace platform
