#pragma once

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace testsupport {

// A real listening Unix socket standing where the posting program would have its own.
class SocketListener
{
public:
    explicit SocketListener(std::filesystem::path path) : FPath(std::move(path))
    {
        FFd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, FPath.c_str(), sizeof(address.sun_path) - 1);
        if (bind(FFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(FFd, 4) != 0)
            ADD_FAILURE() << "cannot listen at " << FPath << ": " << std::strerror(errno);
    }
    ~SocketListener()
    {
        ::close(FFd);
        std::filesystem::remove(FPath);
    }
    SocketListener(const SocketListener&) = delete;
    SocketListener& operator=(const SocketListener&) = delete;

    int Accept() { return accept(FFd, nullptr, nullptr); }

    // True when a connection is waiting (checked without blocking).
    bool Pending()
    {
        pollfd waiting{FFd, POLLIN, 0};
        return poll(&waiting, 1, 0) == 1;
    }

    // What the next connection carried, once the sender has closed it.
    std::string Received() { return ReadToEnd(Accept()); }

    // Everything the peer wrote until it closed its end; closes fd.
    static std::string ReadToEnd(int fd)
    {
        std::string text;
        char buffer[256];
        ssize_t got = 0;
        while ((got = read(fd, buffer, sizeof(buffer))) > 0)
            text.append(buffer, static_cast<std::size_t>(got));
        ::close(fd);
        return text;
    }

    static std::string ReadLine(int fd)
    {
        std::string text;
        char c = 0;
        while (read(fd, &c, 1) == 1 && c != '\n')
            text += c;
        return text;
    }

private:
    std::filesystem::path FPath;
    int FFd = -1;
};

} // namespace testsupport
