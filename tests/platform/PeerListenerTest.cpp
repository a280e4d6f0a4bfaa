/*
 * Runs a real listener on its Unix socket and talks to it as a peer would. The listener reads
 * lines on a thread of its own, hands parsed messages to one callback and reasons for refused
 * input to the other, and the tests collect both in Received. They therefore wait for the expected
 * counts of messages and reasons before looking at the results. The socket path is the same for
 * all tests, so each listener must be gone before the next test starts. Received is declared
 * before the listener, so that it outlives the callbacks.
 */
#include "platform/PeerListener.h"
#include "EndsWithTest.h"
#include "ReceivedPeerMessages.h"

#include "RunDir.h"
#include "platform/PeerMessageSender.h"
#include "quake/link/PeerMessages.h"
#include "quake/link/ProgramNames.h"

#include <gtest/gtest.h>

#include <linux/securebits.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::TPeerListener;
using platform::TPeerMessage;

const platform::TPeerChannel Channel = tremlark::PeerChannel();
// Where the receiver and its stand-in look for the program.
const std::string SocketName = "TremlarkForSeismoor";

using Received = platformtest::TReceivedPeerMessages;

// The structure starts zeroed and the copy stops one byte short of the field, so the path always
// ends with a zero byte.
sockaddr_un AddressOf(const std::filesystem::path& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    return address;
}

// A peer connection made by hand, so tests can split and mix lines as they like.
class Client
{
public:
    explicit Client(const std::filesystem::path& path) : FFd(socket(AF_UNIX, SOCK_STREAM, 0))
    {
        const sockaddr_un address = AddressOf(path);
        if (connect(FFd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
            throw std::runtime_error(std::string("cannot connect: ") + std::strerror(errno));
    }
    ~Client() { Close(); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that would
    // end the whole test run. A failed ASSERT returns only from this method, not from the test
    // that called it.
    void Send(const std::string& text)
    {
        ASSERT_EQ(::send(FFd, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
    }
    // Resetting the descriptor makes a second call harmless: the destructor then cannot close a
    // number that has since been given to another file.
    void Close()
    {
        if (FFd >= 0)
            ::close(FFd);
        FFd = -1;
    }
    int Fd() const { return FFd; }

private:
    int FFd;
};

std::vector<uint32_t> Numbers(const std::vector<TPeerMessage>& messages)
{
    std::vector<uint32_t> numbers;
    for (const TPeerMessage& message : messages)
        numbers.push_back(message.Msg);
    return numbers;
}

TEST(PeerListener, DeliversLinesOfOneConnectionInOrderAcrossPartialWrites)
{
    Received received;
    TPeerListener listener(Channel, received.MessageSink(), received.ReasonSink());
    Client client(listener.Path());
    // The writes end in the middle of a line on purpose: "10" and "89 350 0" join to message 1089,
    // and "1092 0x0007000a" gets its last field from the third write.
    client.Send("1087 0 0\n0x43E 0x10 0XFFFFFFFFFFFFFFFF\n10");
    client.Send("89 350 0\r\n1092 0x0007000a");
    client.Send(" 2\n");
    ASSERT_TRUE(received.WaitFor(4, 0));

    const std::vector<TPeerMessage> messages = received.Messages();
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(Numbers(messages), (std::vector<uint32_t>{1087, 0x43E, 1089, 1092}));
    EXPECT_EQ(messages[1].WParam, 0x10u);
    EXPECT_EQ(messages[1].LParam, UINT64_MAX);
    EXPECT_EQ(messages[2].WParam, 350u);
    EXPECT_EQ(messages[3].WParam, 0x0007000Au);
    EXPECT_EQ(messages[3].LParam, 2u);
    EXPECT_TRUE(received.Reasons().empty());
}

TEST(PeerListener, KeepsArrivalOrderOverSeveralConnections)
{
    Received received;
    TPeerListener listener(Channel, received.MessageSink(), received.ReasonSink());
    Client a(listener.Path());
    Client b(listener.Path());
    a.Send("1 0 0\n");
    // Each wait fixes the order. Without it, lines lying unread on two connections at once could
    // be taken in either order.
    ASSERT_TRUE(received.WaitFor(1, 0));
    b.Send("2 0 0\n");
    ASSERT_TRUE(received.WaitFor(2, 0));
    a.Send("3 0 0\n");
    ASSERT_TRUE(received.WaitFor(3, 0));
    a.Close();
    {
        // This client closes right after writing; both of its lines must still arrive, and b must
        // stay usable.
        Client c(listener.Path());
        c.Send("4 0 0\n5 0 0\n");
    }
    ASSERT_TRUE(received.WaitFor(5, 0));
    b.Send("6 0 0\n");
    ASSERT_TRUE(received.WaitFor(6, 0));
    EXPECT_EQ(Numbers(received.Messages()), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));
}

TEST(PeerListener, ReadsWhatTheReceiverStandInSends)
{
    Received received;
    TPeerListener listener(Channel, received.MessageSink(), received.ReasonSink());
    platform::TPeerMessageSender sender(Channel);
    sender.Send(tremlark::peer_message::AreaCode, 999, 0);
    // The high and low halves pack two numbers into one field: 7 shifted by 16 bits, or 10, gives
    // 0x0007000A.
    sender.Send(tremlark::peer_message::Conditions, (7u << 16) | 10u, 2);
    sender.Send(tremlark::peer_message::Data, 0, 0);
    ASSERT_TRUE(received.WaitFor(3, 0));

    const std::vector<TPeerMessage> messages = received.Messages();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(Numbers(messages), (std::vector<uint32_t>{0x441, 0x444, 0x43F}));
    EXPECT_EQ(messages[0].WParam, 999u);
    EXPECT_EQ(messages[1].WParam, 0x0007000Au);
    EXPECT_EQ(messages[1].LParam, 2u);
}

TEST(PeerListener, ReportsAndSkipsBadLinesAndGoesOn)
{
    Received received;
    TPeerListener listener(Channel, received.MessageSink(), received.ReasonSink());
    Client client(listener.Path());
    // This write holds two good lines and three bad ones: "hello", the empty line and "1087 0"
    // with a field too few. The 5000 letters below make the fourth reason, one for the whole line,
    // and message 3 shows that reading resumes after its line break.
    client.Send("1 0 0\nhello\n2 0 0\n\n1087 0\n");
    client.Send(std::string(5000, 'A') + "\n3 0 0\n");
    ASSERT_TRUE(received.WaitFor(3, 4));
    // A line cut off by the end of its connection is not acted on either.
    client.Send("4 0 0\n1087 0 1");
    client.Close();
    // "1087 0 1" would parse, but without a line break it could be the start of a longer number,
    // so it becomes the fifth reason.
    ASSERT_TRUE(received.WaitFor(4, 5));

    EXPECT_EQ(Numbers(received.Messages()), (std::vector<uint32_t>{1, 2, 3, 4}));
    const std::vector<std::string> reasons = received.Reasons();
    ASSERT_EQ(reasons.size(), 5u);
    for (const std::string& reason : reasons)
        EXPECT_LT(reason.size(), 90u) << reason;
    EXPECT_NE(reasons[3].find("longer than"), std::string::npos) << reasons[3];
    EXPECT_NE(reasons[4].find("incomplete"), std::string::npos) << reasons[4];
}

TEST(PeerListener, AFailingHandlerIsReportedAndDoesNotStopTheListener)
{
    Received received;
    bool thrown = false;
    TPeerListener listener(
        Channel,
        [&](const TPeerMessage& message) {
            // Only the first message throws. It is lost to the collector and shows up as a reason,
            // while the second still gets through, hence one of each below.
            if (!thrown) {
                thrown = true;
                throw std::runtime_error("handler broke");
            }
            received.MessageSink()(message);
        },
        received.ReasonSink());
    Client client(listener.Path());
    client.Send("1 0 0\n2 0 0\n");
    ASSERT_TRUE(received.WaitFor(1, 1));
    EXPECT_EQ(Numbers(received.Messages()), (std::vector<uint32_t>{2}));
    EXPECT_NE(received.Reasons().at(0).find("handler broke"), std::string::npos);
}

TEST(PeerListener, SocketIsOwnerOnlyAndRemovedAtTheEnd)
{
    std::filesystem::path path;
    {
        TPeerListener listener(Channel, {}, {});
        path = listener.Path();
        EXPECT_EQ(path, platform::RunDir(tremlark::RunDirPrefix) / SocketName);
        struct stat info = {};
        // lstat looks at the entry itself, so a symbolic link to a socket would not pass.
        ASSERT_EQ(lstat(path.c_str(), &info), 0);
        EXPECT_TRUE(S_ISSOCK(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        EXPECT_EQ(info.st_uid, geteuid());
    }
    // symlink_status does not follow links, so even a dangling link left at the path would count
    // as existing.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path)));
}

TEST(PeerListener, ASecondListenerCannotTakeALiveSocket)
{
    TPeerListener first(Channel, {}, {});
    // The temporary would be destroyed at once if it were ever built; the constructor itself has
    // to throw.
    EXPECT_THROW(TPeerListener(Channel, {}, {}), std::runtime_error);
    // The failed attempt must not have removed the first one's socket.
    Client client(first.Path());
}

TEST(PeerListener, ReplacesAStaleSocketButNoOtherFile)
{
    const std::filesystem::path path = platform::RunDir(tremlark::RunDirPrefix) / SocketName;
    {
        // A socket file left behind by a listener that died.
        const int stale = socket(AF_UNIX, SOCK_STREAM, 0);
        const sockaddr_un address = AddressOf(path);
        // bind creates the file and closing the descriptor does not remove it, which leaves a
        // socket that nobody listens on.
        ASSERT_EQ(bind(stale, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
        close(stale);
    }
    Received received;
    {
        TPeerListener listener(Channel, received.MessageSink(), received.ReasonSink());
        Client client(listener.Path());
        client.Send("7 0 0\n");
        ASSERT_TRUE(received.WaitFor(1, 0));
    }

    // The listener above removed its socket when it ended, so this creates an ordinary file at the
    // free path. The next listener must refuse to start and leave the content as it was.
    std::ofstream(path) << "not a socket";
    EXPECT_THROW(TPeerListener(Channel, {}, {}), std::runtime_error);
    std::ifstream kept(path);
    std::string text;
    std::getline(kept, text);
    EXPECT_EQ(text, "not a socket");
    // Left in place, this file would keep later tests from starting a listener.
    std::filesystem::remove(path);
}

TEST(PeerListener, StopsWithAnIdleClientConnected)
{
    Received received;
    auto listener = std::make_unique<TPeerListener>(Channel, received.MessageSink(), received.ReasonSink());
    Client client(listener->Path());
    client.Send("1 0 0\n");
    // The line must have been read before the listener goes. On Linux, closing a Unix socket with
    // unread data gives the peer a connection reset instead of the plain end of stream expected
    // below.
    ASSERT_TRUE(received.WaitFor(1, 0));

    listener.reset();
    // The listener closed its end: the idle client now reads the end of the stream.
    char byte = 0;
    EXPECT_EQ(read(client.Fd(), &byte, 1), 0);
}

// The handler feeds the listener: each line it handles writes another into the client's socket, so
// input never runs dry until flood is cleared. The listener is then destroyed on a second thread,
// which lets this one watch the clock. The mutex guards peer, handled, flood and stopped, which
// are shared between the threads.
TEST(PeerListener, StopsWhileAPeerNeverStopsWriting)
{
    std::mutex mutex;
    std::condition_variable changed;
    int peer = -1;
    int handled = 0;
    bool flood = true;
    bool stopped = false;
    auto listener = std::make_unique<TPeerListener>(
        Channel,
        [&](const TPeerMessage&) {
            std::lock_guard lock(mutex);
            // Each line handled sends the next one, so there is always more to read.
            if (flood) {
                const char line[] = "1 0 0\n";
                (void)!::send(peer, line, sizeof(line) - 1, MSG_NOSIGNAL);
            }
            ++handled;
            changed.notify_all();
        },
        TPeerListener::TOnBadLine());
    Client client(listener->Path());
    {
        // peer is set before the first line is sent, so the handler never writes to descriptor -1.
        std::lock_guard lock(mutex);
        peer = client.Fd();
    }
    client.Send("1 0 0\n");
    {
        std::unique_lock lock(mutex);
        // The test itself sent one line, so a count of three proves that the flood keeps itself
        // going.
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return handled >= 3; }));
    }

    std::thread stopper([&] {
        // The mutex is taken only after the reset. The handler needs it to finish, so holding it
        // while the listener shuts down could block both.
        listener.reset();
        std::lock_guard lock(mutex);
        stopped = true;
        changed.notify_all();
    });
    bool stoppedWhileFlooded = false;
    {
        // The deadline only keeps a broken listener from hanging the run; ending the flood then
        // lets it stop, so the test can report the failure.
        std::unique_lock lock(mutex);
        stoppedWhileFlooded = changed.wait_for(lock, std::chrono::seconds(20), [&] { return stopped; });
        flood = false;
    }
    // The thread uses the locals above by reference and must end before they do.
    stopper.join();
    EXPECT_TRUE(stoppedWhileFlooded);
}

// Root can hand a child another effective uid while keeping its right to reach the 0700 folder
// and the 0600 socket, which is what the credentials check must stop.
TEST(PeerListener, RefusesAPeerOfAnotherUser)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    Received received;
    TPeerListener listener(Channel, received.MessageSink(), received.ReasonSink());
    // Built before the fork, so that the child, which has only the forking thread, has little left
    // to do but system calls.
    const sockaddr_un address = AddressOf(listener.Path());

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        testsupport::EndThisChildWithItsParent();
        // The flag keeps the kernel from dropping root's capabilities when the effective uid
        // changes, and it must be set first, while the right to set it is still there. Exit status
        // 2 means this setup failed and skips the test; 3 means the connection failed and fails
        // it.
        if (prctl(PR_SET_SECUREBITS, SECBIT_NO_SETUID_FIXUP) != 0 || seteuid(65534) != 0)
            _exit(2);
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
            _exit(3);
        const char line[] = "1088 0 0\n";
        (void)!send(fd, line, sizeof(line) - 1, MSG_NOSIGNAL);
        // _exit leaves at once, so the child neither goes on with the test nor flushes output
        // buffered by the parent a second time.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2)
        GTEST_SKIP() << "this system does not let root keep its rights under another uid";
    // Status 0 is right even for a refused peer: the kernel completes the connection before the
    // listener looks at who is calling.
    ASSERT_EQ(WEXITSTATUS(status), 0);

    ASSERT_TRUE(received.WaitFor(0, 1));
    EXPECT_NE(received.Reasons().at(0).find("another user (uid 65534)"), std::string::npos) << received.Reasons().at(0);
    // Our own user still gets through afterwards, and the refused line was never delivered.
    Client client(listener.Path());
    client.Send("1 0 0\n");
    ASSERT_TRUE(received.WaitFor(1, 1));
    EXPECT_EQ(Numbers(received.Messages()), (std::vector<uint32_t>{1}));
}

} // namespace
