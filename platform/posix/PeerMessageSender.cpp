/*
 * Sends messages as text lines over a Unix stream socket that stays open between calls. Send()
 * builds the line, drops a connection the receiver has closed, connects if none is held, and
 * writes. When writing fails it tries once more on a new connection, and then gives up with
 * EPeerUnreachable.
 */
#include "platform/PeerMessageSender.h"

#include "RunDir.h"
#include "UniqueFd.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

namespace platform {
namespace {

TUniqueFd ConnectTo(const std::filesystem::path& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    if (text.size() >= sizeof(address.sun_path))
        throw EPeerUnreachable("socket path too long: " + text);
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);

    TUniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.Valid())
        throw EPeerUnreachable(std::string("cannot make a socket: ") + std::strerror(errno));
    if (connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
        throw EPeerUnreachable("nothing listens at " + text + " (" + std::strerror(errno) + ")");
    return fd;
}

// The peer never writes, so a readable socket means it has closed its end.
bool PeerClosed(int fd)
{
    char byte = 0;
    // MSG_PEEK leaves a waiting byte in place and MSG_DONTWAIT keeps the check from blocking. A
    // result of 0 is the end of the stream; EAGAIN means open but silent.
    const ssize_t got = recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

// Continues after partial writes until the whole line is handed to the system. False means at
// least the last byte, the line break, was not sent.
bool SendAll(int fd, const std::string& line)
{
    std::size_t done = 0;
    while (done < line.size()) {
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error; otherwise SIGPIPE would by default
        // end the process.
        const ssize_t sent = ::send(fd, line.data() + done, line.size() - done, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        done += static_cast<std::size_t>(sent);
    }
    return true;
}

} // namespace

class TPeerMessageSender::Connection
{
public:
    TUniqueFd Socket;
};

TPeerMessageSender::TPeerMessageSender(TPeerChannel channel)
    : FChannel(std::move(channel)), FConnection(std::make_unique<Connection>())
{}

TPeerMessageSender::~TPeerMessageSender() = default;

void TPeerMessageSender::Send(std::uint32_t message, std::uint64_t wParam, std::uint64_t lParam)
{
    // Three decimal numbers and a line break: Send(5, 6, 7) writes "5 6 7\n".
    const std::string line =
        std::to_string(message) + " " + std::to_string(wParam) + " " + std::to_string(lParam) + "\n";
    TUniqueFd& socket = FConnection->Socket;
    if (socket.Valid() && PeerClosed(socket.Get()))
        socket.Reset();
    // One reconnection covers a receiver that was restarted since the last message.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!socket.Valid()) {
            try {
                socket = ConnectTo(RunDir(FChannel.RunDirPrefix) / FChannel.Name);
            } catch (const EUnsafeRunDir& e) {
                throw EPeerUnreachable(e.what());
            }
        }
        if (SendAll(socket.Get(), line))
            return;
        // Sending the whole line again cannot deliver it twice: the failed attempt never sent its
        // line break, and the listener does not act on an unfinished line.
        socket.Reset();
    }
    throw EPeerUnreachable("the receiver at " + (RunDir(FChannel.RunDirPrefix) / FChannel.Name).string() +
                           " closed the connection");
}

} // namespace platform
