#include "PeerMessageSender.h"

#include "RunDir.h"

#include "SocketListener.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

namespace {

using platform::PeerMessageSender;
using platform::PeerUnreachable;

// The posting program's end of the peer socket.
class Listener : public testsupport::SocketListener
{
public:
    Listener() : SocketListener(platform::RunDir() / "TremlarkForSeismoor") {}
};

TEST(PeerMessageSenderTest, NothingListeningIsReportedWithThePath)
{
    PeerMessageSender sender;
    try {
        sender.Send(platform::PeerMessage::Data, 0, 0);
        FAIL() << "sending without a listener succeeded";
    } catch (const PeerUnreachable& e) {
        const std::string expected = (platform::RunDir() / "TremlarkForSeismoor").string();
        EXPECT_NE(std::string(e.what()).find("nothing listens at " + expected), std::string::npos) << e.what();
    }
}

TEST(PeerMessageSenderTest, MessagesArriveAsDecimalLinesInOrderOnOneConnection)
{
    Listener listener;
    {
        PeerMessageSender sender;
        sender.Send(platform::PeerMessage::Data, 0, 0);
        sender.Send(platform::PeerMessage::AreaCode, 350, 0);
        sender.Send(platform::PeerMessage::Conditions, (7u << 16) | 10u, 2);
        sender.Send(platform::PeerMessage::AreaCode, 4294967295u, 0);
    }
    EXPECT_EQ(Listener::ReadToEnd(listener.Accept()), "1087 0 0\n"
                                                      "1089 350 0\n"
                                                      "1092 458762 2\n"
                                                      "1089 4294967295 0\n");
}

TEST(PeerMessageSenderTest, RestartedReceiverIsReachedAgain)
{
    PeerMessageSender sender;
    {
        Listener first;
        sender.Send(platform::PeerMessage::Show, 0, 0);
        const int connection = first.Accept();
        EXPECT_EQ(Listener::ReadLine(connection), "1086 0 0");
        ::close(connection);
    }
    EXPECT_THROW(sender.Send(platform::PeerMessage::Data, 0, 0), PeerUnreachable);

    Listener second;
    sender.Send(platform::PeerMessage::Close, 0, 0);
    const int connection = second.Accept();
    EXPECT_EQ(Listener::ReadLine(connection), "1088 0 0");
    ::close(connection);
}

} // namespace
