#include "ConnectionDrop.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <charconv>
#include <cstring>
#include <optional>
#include <string_view>

namespace emulator {
namespace {

std::optional<int> PortOf(const sockaddr_storage& address)
{
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    return std::nullopt;
}

std::optional<int> PeerPort(int fd)
{
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0)
        return std::nullopt;
    return PortOf(peer);
}

std::optional<int> LocalPort(int fd)
{
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0)
        return std::nullopt;
    return PortOf(local);
}

template <typename Match> void ShutDownSockets(Match matches)
{
    DIR* folder = opendir("/proc/self/fd");
    if (!folder)
        return;
    while (const dirent* entry = readdir(folder)) {
        const std::string_view name = entry->d_name;
        int fd = -1;
        if (std::from_chars(name.data(), name.data() + name.size(), fd).ec != std::errc() || fd == dirfd(folder))
            continue;
        if (matches(fd))
            shutdown(fd, SHUT_RDWR);
    }
    closedir(folder);
}

} // namespace

void DropConnection(int clientPort)
{
    ShutDownSockets([clientPort](int fd) { return PeerPort(fd) == clientPort; });
}

// The listening socket has the same local port but no peer; the process's own clients of the
// server have it as their peer's port, not their own.
void DropConnectionsAt(int serverPort)
{
    ShutDownSockets([serverPort](int fd) { return LocalPort(fd) == serverPort && PeerPort(fd).has_value(); });
}

} // namespace emulator
