/*
 * Sends three-number messages over a real Unix socket whose receiving end lives in the same
 * thread. Both ends derive the socket path from one shared channel, and a listener has to exist
 * before a send can succeed. The kernel queues the connection and its bytes, so a test can send
 * first and accept afterwards without a second thread.
 */
#include "platform/PeerMessageSender.h"

#include "RunDir.h"

#include "SocketListener.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

namespace {

using platform::EPeerUnreachable;
using platform::TPeerMessageSender;

const platform::TPeerChannel Channel{"PeerMessageSenderTest", "wrenpost-test", "", 0, 0};

// Not at start-up: the test's own run folder is set in main.
std::filesystem::path SocketPath()
{
    return platform::RunDir(Channel.RunDirPrefix) / Channel.Name;
}

// The receiving program's end of the peer socket.
class Listener : public testsupport::SocketListener
{
public:
    Listener() : SocketListener(SocketPath()) {}
};

TEST(PeerMessageSenderTest, NothingListeningIsReportedWithThePath)
{
    TPeerMessageSender sender(Channel);
    try {
        sender.Send(0x43F, 0, 0);
        FAIL() << "sending without a listener succeeded";
    } catch (const EPeerUnreachable& e) {
        const std::string expected = SocketPath().string();
        EXPECT_NE(std::string(e.what()).find("nothing listens at " + expected), std::string::npos) << e.what();
    }
}

TEST(PeerMessageSenderTest, MessagesArriveAsDecimalLinesInOrderOnOneConnection)
{
    Listener listener;
    {
        TPeerMessageSender sender(Channel);
        sender.Send(0x43F, 0, 0);
        sender.Send(0x441, 350, 0);
        sender.Send(0x444, (7u << 16) | 10u, 2);
        sender.Send(0x441, 4294967295u, 0);
    }
    // The sender is gone by now, so the read covers all it sent. The second value of the third
    // line is (7 << 16) | 10 = 458752 + 10 = 458762.
    EXPECT_EQ(Listener::ReadToEnd(listener.Accept()), "1087 0 0\n"
                                                      "1089 350 0\n"
                                                      "1092 458762 2\n"
                                                      "1089 4294967295 0\n");
}

TEST(PeerMessageSenderTest, RestartedReceiverIsReachedAgain)
{
    TPeerMessageSender sender(Channel);
    {
        Listener first;
        sender.Send(0x43E, 0, 0);
        const int connection = first.Accept();
        EXPECT_EQ(Listener::ReadLine(connection), "1086 0 0");
        ::close(connection);
    }
    // The first receiver and its connection are gone, so this send must throw, not lose the
    // message silently; the same sender then has to reach the second listener.
    EXPECT_THROW(sender.Send(0x43F, 0, 0), EPeerUnreachable);

    Listener second;
    sender.Send(0x440, 0, 0);
    const int connection = second.Accept();
    EXPECT_EQ(Listener::ReadLine(connection), "1088 0 0");
    ::close(connection);
}

} // namespace
