/*
 * Listens on a Unix stream socket in the run folder and turns the lines it receives into messages
 * for the caller's handler. The constructor does the whole setup and starts one thread. That
 * thread polls a wake pipe, the listening socket and the open connections, accepts only peers of
 * the same user, and cuts their bytes into lines, which are parsed and then delivered or reported
 * as bad. Destruction wakes the thread through the pipe, joins it, and only then removes the
 * socket file.
 */
#include "platform/PeerListener.h"

#include "PeerHandlers.h"
#include "PeerLine.h"
#include "RunDir.h"
#include "UniqueFd.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

namespace platform {
namespace {

// Real lines are about 30 bytes; anything this long is garbage and is dropped up to its line break.
constexpr std::size_t MaxLineLength = 256;
// Further peers wait in the socket's backlog until one of these closes.
constexpr std::size_t MaxConnections = 64;

// Reads errno, so it must be called right after the system call that failed.
[[noreturn]] void ThrowOsError(const std::string& what)
{
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

sockaddr_un AddressOf(const std::filesystem::path& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    // The terminating null byte has to fit as well, hence >=: where sun_path has 108 bytes, as on
    // Linux, a path of 107 bytes passes and one of 108 is refused.
    if (text.size() >= sizeof(address.sun_path))
        throw std::runtime_error("socket path too long: " + text);
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

// A socket file outlives its listener, so only a connection attempt tells a live one from a
// leftover. The probe closes on return; a live listener of this kind just sees a peer that leaves
// without having sent a line.
bool SomeoneListens(const sockaddr_un& address)
{
    TUniqueFd probe(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!probe.Valid())
        ThrowOsError("cannot make a socket");
    return connect(probe.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
}

// A socket file left behind by a program that crashed is replaced; a live one or any other
// kind of file is not touched.
void ClearStaleSocket(const std::filesystem::path& path, const sockaddr_un& address)
{
    struct stat info = {};
    // lstat judges a symbolic link itself, so a link at this path is refused below as not being a
    // socket.
    if (lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT)
            return;
        ThrowOsError("cannot inspect " + path.string());
    }
    if (!S_ISSOCK(info.st_mode))
        throw std::runtime_error("refusing to replace " + path.string() + ": it is not a socket");
    if (SomeoneListens(address))
        throw std::runtime_error("another program already listens at " + path.string());
    // ENOENT means the file went away in the meantime, which is the state wanted here.
    if (unlink(path.c_str()) != 0 && errno != ENOENT)
        ThrowOsError("cannot remove the stale socket " + path.string());
}

// One accepted peer. Pending keeps the start of a line until its break arrives, so a line may be
// spread over several reads. While Discarding is set, Pending stays empty.
struct TConnection
{
    TUniqueFd Fd;
    std::string Pending;
    bool Discarding = false; // the current line grew too long; skip to its line break
};

} // namespace

struct TPeerListener::TImpl
{
    std::filesystem::path Path;
    TOnMessage OnMessage;
    TOnBadLine OnBadLine;
    TUniqueFd Listening;
    TUniqueFd WakeRead;
    TUniqueFd WakeWrite;
    // Set once bind() has succeeded; until then a file at Path is not ours to remove.
    bool MadeSocketFile = false;
    // Device and inode together identify the file that bind() made, whatever the path names later.
    dev_t SocketDevice = 0;
    ino_t SocketInode = 0;
    std::vector<TConnection> Connections; // listener thread only
    std::thread Thread;

    void Open();
    void Run();
    void AcceptWaiting();
    bool ReadFrom(TConnection& connection); // false when the connection has ended
    void Feed(TConnection& connection, const char* data, std::size_t size);
    void HandleLine(const std::string& line);
    void Report(const std::string& reason);
    void RemoveSocketFile();
    ~TImpl();
};

// The order matters: the stale file must go before bind(), which fails on an existing path, and
// the thread starts last, when the descriptors it polls are in place. If a step throws, the
// constructor of TPeerListener fails and ~TImpl() undoes what was done so far.
void TPeerListener::TImpl::Open()
{
    const sockaddr_un address = AddressOf(Path);
    ClearStaleSocket(Path, address);

    Listening = TUniqueFd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!Listening.Valid())
        ThrowOsError("cannot make a socket");
    if (bind(Listening.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
        ThrowOsError("cannot bind " + Path.string());
    // Recorded at once, so that a failure further down still leads the destructor to the file.
    MadeSocketFile = true;
    struct stat info = {};
    if (stat(Path.c_str(), &info) != 0)
        ThrowOsError("cannot inspect " + Path.string());
    SocketDevice = info.st_dev;
    SocketInode = info.st_ino;
    // Nobody can connect before listen(), so narrowing the mode here leaves no window.
    if (chmod(Path.c_str(), S_IRUSR | S_IWUSR) != 0)
        ThrowOsError("cannot restrict " + Path.string());
    if (listen(Listening.Get(), SOMAXCONN) != 0)
        ThrowOsError("cannot listen at " + Path.string());

    // The destructor writes to this pipe to end a poll() that has no timeout.
    int wake[2] = {-1, -1};
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0)
        ThrowOsError("cannot make a pipe");
    WakeRead = TUniqueFd(wake[0]);
    WakeWrite = TUniqueFd(wake[1]);
    Thread = std::thread([this] { Run(); });
}

// The thread's loop. The poll list is rebuilt on each round: entry 0 is the wake pipe, entry 1 the
// listening socket, and connection i sits at i + 2, so the first connection is watched[2].
void TPeerListener::TImpl::Run()
{
    for (;;) {
        std::vector<pollfd> watched;
        watched.push_back({WakeRead.Get(), POLLIN, 0});
        const bool acceptMore = Connections.size() < MaxConnections;
        // poll() skips a negative descriptor and leaves its revents at 0, so a full listener keeps
        // the numbering but does not wake for peers it cannot take.
        watched.push_back({acceptMore ? Listening.Get() : -1, POLLIN, 0});
        for (const TConnection& connection : Connections)
            watched.push_back({connection.Fd.Get(), POLLIN, 0});

        if (poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            Report(std::string("listener stopped: ") + std::strerror(errno));
            return;
        }
        // The byte is left in the pipe, since the loop ends here for good.
        if (watched[0].revents != 0)
            return;
        // Read existing connections before accepting, so the indices in `watched` still match.
        std::vector<TConnection> alive;
        for (std::size_t i = 0; i < Connections.size(); ++i) {
            TConnection& connection = Connections[i];
            // A connection with no event is kept unread. One that has ended is not moved to
            // `alive`, and its descriptor closes when Connections is replaced.
            if (watched[i + 2].revents == 0 || ReadFrom(connection))
                alive.push_back(std::move(connection));
        }
        Connections = std::move(alive);
        if (watched[1].revents != 0)
            AcceptWaiting();
    }
}

// Takes waiting peers until the backlog is empty or the limit is reached. The listening socket is
// non-blocking, so the last accept4() fails with EAGAIN instead of holding up the thread. A
// refused peer is closed by `peer` going out of scope.
void TPeerListener::TImpl::AcceptWaiting()
{
    while (Connections.size() < MaxConnections) {
        // Accepted sockets do not inherit the non-blocking mode on Linux, so it is asked for
        // again; ReadFrom() relies on it.
        TUniqueFd peer(accept4(Listening.Get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!peer.Valid()) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                Report(std::string("cannot accept a peer: ") + std::strerror(errno));
            return;
        }
        ucred credentials{};
        socklen_t length = sizeof(credentials);
        if (getsockopt(peer.Get(), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
            Report(std::string("refused a peer whose user is unknown: ") + std::strerror(errno));
            continue;
        }
        if (credentials.uid != geteuid()) {
            Report("refused a peer of another user (uid " + std::to_string(credentials.uid) + ")");
            continue;
        }
        Connections.push_back(TConnection{std::move(peer), {}, false});
    }
}

// Does one successful read and passes the bytes to Feed(). Nothing to read yet counts as alive;
// end of stream and other read errors count as ended.
bool TPeerListener::TImpl::ReadFrom(TConnection& connection)
{
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(connection.Fd.Get(), buffer, sizeof(buffer));
        // One read per wake-up: the next poll brings the rest, so a peer that never stops writing
        // can neither keep the other peers waiting nor keep the listener from being stopped.
        if (got > 0) {
            Feed(connection, buffer, static_cast<std::size_t>(got));
            return true;
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        // End of the connection: a line without its line break may be cut short, so it is not acted on.
        if (!connection.Pending.empty() && !connection.Discarding)
            Report("incomplete line at the end of a connection: \"" + PrintableExcerpt(connection.Pending) + "\"");
        return false;
    }
}

// Cuts the stream at line breaks, whatever the read sizes: "1 2" followed by " 3\n4" hands over "1
// 2 3" and leaves "4" in Pending for the next read.
void TPeerListener::TImpl::Feed(TConnection& connection, const char* data, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i) {
        const char c = data[i];
        if (c == '\n') {
            if (!connection.Discarding)
                HandleLine(connection.Pending);
            connection.Pending.clear();
            connection.Discarding = false;
        } else if (!connection.Discarding) {
            connection.Pending += c;
            // A line of exactly 256 bytes still passes; the 257th byte triggers the report. It is
            // reported once, because the rest of the line is skipped until the break resets
            // Discarding.
            if (connection.Pending.size() > MaxLineLength) {
                Report("line longer than " + std::to_string(MaxLineLength) + " bytes: \"" +
                       PrintableExcerpt(connection.Pending) + "\"");
                connection.Pending.clear();
                connection.Discarding = true;
            }
        }
    }
}

// Runs on the listener thread. A line that does not parse is reported with the reason
// ParsePeerLine() filled in, and the connection stays open.
void TPeerListener::TImpl::HandleLine(const std::string& line)
{
    std::string reason;
    const std::optional<TPeerMessage> message = ParsePeerLine(line, reason);
    if (!message) {
        Report(reason);
        return;
    }
    DeliverMessage(OnMessage, OnBadLine, *message);
}

void TPeerListener::TImpl::Report(const std::string& reason)
{
    ReportBadLine(OnBadLine, reason);
}

void TPeerListener::TImpl::RemoveSocketFile()
{
    // Only the file this listener made: a successor may have put its own socket there since.
    struct stat info = {};
    if (lstat(Path.c_str(), &info) == 0 && info.st_dev == SocketDevice && info.st_ino == SocketInode)
        unlink(Path.c_str());
}

// Also runs when Open() has thrown, so each step checks whether there is something to undo. The
// thread is joined before the descriptors it polls are closed, which happens when the members are
// destroyed after this body.
TPeerListener::TImpl::~TImpl()
{
    if (Thread.joinable()) {
        const char wake = 1;
        while (write(WakeWrite.Get(), &wake, 1) < 0 && errno == EINTR) {
        }
        Thread.join();
    }
    // The inode is still 0 if stat() failed after bind(); the file cannot be recognised then and
    // is left alone.
    if (MadeSocketFile && SocketInode != 0)
        RemoveSocketFile();
}

TPeerListener::TPeerListener(const TPeerChannel& channel, TOnMessage onMessage, TOnBadLine onBadLine)
    : FImpl(std::make_unique<TImpl>())
{
    FImpl->Path = RunDir(channel.RunDirPrefix) / channel.Name;
    FImpl->OnMessage = std::move(onMessage);
    FImpl->OnBadLine = std::move(onBadLine);
    // Path and handlers are set first, because the thread started in Open() uses them without a
    // lock.
    FImpl->Open();
}

TPeerListener::~TPeerListener() = default;

std::filesystem::path TPeerListener::Path() const
{
    return FImpl->Path;
}

} // namespace platform
