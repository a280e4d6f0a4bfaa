#include "PeerMessageSender.h"

#include "RunDir.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

namespace {

using platform::PeerMessageSender;
using platform::PeerUnreachable;

// A real listening socket where the posting program would have its own.
class Listener
{
public:
    Listener() : FPath(platform::RunDir() / "TremlarkForSeismoor")
    {
        FFd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, FPath.c_str(), sizeof(address.sun_path) - 1);
        if (bind(FFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(FFd, 4) != 0)
            ADD_FAILURE() << "cannot listen at " << FPath << ": " << std::strerror(errno);
    }
    ~Listener()
    {
        ::close(FFd);
        std::filesystem::remove(FPath);
    }

    int Accept() { return accept(FFd, nullptr, nullptr); }

    // Everything the peer wrote until it closed its end.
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
