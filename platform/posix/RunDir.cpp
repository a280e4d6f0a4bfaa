/*
 * Picks the folder in which peers meet: XDG_RUNTIME_DIR if it is set and not empty, else a
 * per-user folder under /tmp that is created on demand. Only the /tmp folder goes through the
 * checks here, since any user can create names there.
 */
#include "RunDir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace platform {

std::filesystem::path EnsurePrivateFolder(const std::filesystem::path& folder)
{
    // An existing folder is accepted at this point and has to pass the same checks as a new one.
    if (mkdir(folder.c_str(), S_IRWXU) != 0 && errno != EEXIST)
        throw EUnsafeRunDir("cannot make the run folder " + folder.string() + ": " + std::strerror(errno));
    // lstat, so a planted link to someone else's folder is refused rather than followed.
    struct stat info = {};
    if (lstat(folder.c_str(), &info) != 0)
        throw EUnsafeRunDir("cannot inspect the run folder " + folder.string() + ": " + std::strerror(errno));
    if (!S_ISDIR(info.st_mode))
        throw EUnsafeRunDir("refusing the run folder " + folder.string() + ": it is not a folder");
    if (info.st_uid != geteuid())
        throw EUnsafeRunDir("refusing the run folder " + folder.string() + ": it belongs to another user");
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        throw EUnsafeRunDir("refusing the run folder " + folder.string() +
                            ": it is open to other users (mode must be 0700)");
    return folder;
}

std::filesystem::path RunDir(const std::string& fallbackPrefix)
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime)
        return runtime;
    // A slash would move the folder to another place than directly under /tmp.
    if (fallbackPrefix.empty() || fallbackPrefix.find('/') != std::string::npos)
        throw EUnsafeRunDir("refusing the run folder prefix \"" + fallbackPrefix + "\": it must be a plain name");
    // The user id keeps users apart: prefix "app" and user 1000 give "/tmp/app-1000".
    return EnsurePrivateFolder("/tmp/" + fallbackPrefix + "-" + std::to_string(geteuid()));
}

} // namespace platform
