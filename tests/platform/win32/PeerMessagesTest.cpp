// Peer messages from another process to the listener's window, found the way the receiver
// finds it: by class and title.
#include "quake/link/PeerMessages.h"
#include "ChildProcess.h"
#include "HelperProtocol.h"
#include "PeerSample.h"
#include "ReceivedPeerMessages.h"
#include "platform/PeerListener.h"
#include "platform/PeerMessageSender.h"
#include "quake/link/ProgramNames.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using platform::TPeerListener;
using platform::TPeerMessage;
using wintest::RunHelper;

const platform::TPeerChannel Channel = tremlark::PeerChannel();

using Received = platformtest::TReceivedPeerMessages;

// Messages are compared as text so that a failure prints readable numbers: the last sample becomes
// "1092 458762 5", as 7 * 65536 + 10 is 458762.
std::string Describe(const TPeerMessage& m)
{
    return std::to_string(m.Msg) + " " + std::to_string(m.WParam) + " " + std::to_string(m.LParam);
}

std::vector<std::string> Describe(const std::vector<TPeerMessage>& messages)
{
    std::vector<std::string> lines;
    for (const TPeerMessage& m : messages)
        lines.push_back(Describe(m));
    return lines;
}

HWND ListenerWindow()
{
    // Answers null when no such window exists, which the tests below use to show that a listener
    // has gone.
    return FindWindowW(L"TMainForm", L"TremlarkForSeismoor");
}

TEST(Win32PeerMessages, EachMessageFromAnotherProcessArrivesInOrderThroughSendAndPost)
{
    Received received;
    TPeerListener listener(Channel, received.MessageSink(), received.ReasonSink());
    ASSERT_EQ(RunHelper({"send-peer-messages"}), helper::Done);

    // The helper sends all seven samples through SendMessageTimeoutW and then posts all seven
    // again, so 14 lines are expected, in that order.
    std::vector<std::string> expected;
    for (int round = 0; round < 2; ++round)
        for (const peersample::TSample& s : peersample::Messages)
            expected.push_back(Describe(TPeerMessage{s.Msg, s.WParam, s.LParam}));
    // Posted messages may still be in the window's queue when the helper has ended, so the test
    // waits for them before comparing.
    ASSERT_TRUE(received.WaitFor(expected.size(), 0));
    EXPECT_EQ(Describe(received.Messages()), expected);
    EXPECT_TRUE(received.Reasons().empty());
}

TEST(Win32PeerMessages, CloseAndQuitFromAnotherProcessAreIgnored)
{
    Received received;
    TPeerListener listener(Channel, received.MessageSink(), received.ReasonSink());
    const HWND window = ListenerWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(RunHelper({"send-close-and-quit"}), helper::Done);

    // The data message sent after them still arrives, and the window is the same one.
    ASSERT_TRUE(received.WaitFor(1, 1));
    // 1087 is WM_USER + 63, the data message the helper sends last with 1 and 2.
    EXPECT_EQ(Describe(received.Messages()), std::vector<std::string>{"1087 1 2"});
    // The helper sends one WM_CLOSE, posts another and posts one WM_QUIT; only the quit leaves a
    // reason, the closes are dropped silently.
    EXPECT_EQ(received.Reasons(), std::vector<std::string>{"ignored a quit message from another program"});
    // The same handle as before shows that the window survived, rather than being closed and made
    // anew.
    EXPECT_EQ(ListenerWindow(), window);
    EXPECT_TRUE(IsWindow(window));
}

TEST(Win32PeerMessages, OnlyOneListenerOnTheDesktopAndNoneAfterItGoes)
{
    {
        TPeerListener listener(Channel, nullptr, nullptr);
        // Tried from another process and then from this one: the rule holds for both.
        EXPECT_EQ(RunHelper({"listen"}), helper::Refused);
        EXPECT_THROW(TPeerListener(Channel, nullptr, nullptr), std::runtime_error);
    }
    EXPECT_EQ(ListenerWindow(), nullptr);
    // A sender can be made without a listener; only Send reports that nobody is there.
    platform::TPeerMessageSender sender(Channel);
    EXPECT_THROW(sender.Send(tremlark::peer_message::Data, 0, 0), platform::EPeerUnreachable);
    EXPECT_EQ(RunHelper({"listen"}), helper::Done);
}

// The window must go on handling the system's own messages itself.
TEST(Win32PeerMessages, ARangeReachingBelowWmUserIsRefused)
{
    // WM_USER is 1024, so the first two values (16 and 1023) reach into the system's messages; the
    // third starts one past the last peer message.
    for (const UINT first : {UINT(WM_CLOSE), UINT(WM_USER - 1), UINT(tremlark::peer_message::Last + 1)}) {
        platform::TPeerChannel channel = Channel;
        channel.FirstMessage = first;
        EXPECT_THROW(TPeerListener(channel, nullptr, nullptr), std::runtime_error) << first;
    }
    // A refused listener must not leave its window behind, or the next test would find it.
    EXPECT_EQ(ListenerWindow(), nullptr);
}

TEST(Win32PeerMessages, AFailingHandlerIsReportedAndTheListenerGoesOn)
{
    Received received;
    // Declared before the listener, like `received`, so that both outlive it: the handler below
    // uses the sink by reference.
    auto sink = received.MessageSink();
    TPeerListener listener(
        Channel,
        [&](const TPeerMessage& message) {
            if (message.Msg == tremlark::peer_message::Show)
                throw std::runtime_error("no settings window");
            sink(message);
        },
        received.ReasonSink());
    platform::TPeerMessageSender sender(Channel);
    sender.Send(tremlark::peer_message::Show, 0, 0);
    sender.Send(tremlark::peer_message::AreaCode, 350, 0);
    ASSERT_TRUE(received.WaitFor(1, 1));
    // Show threw before it reached the sink, so only the area code (WM_USER + 65 = 1089) was
    // recorded.
    EXPECT_EQ(Describe(received.Messages()), std::vector<std::string>{"1089 350 0"});
    EXPECT_EQ(received.Reasons(), std::vector<std::string>{"message handler failed: no settings window"});
}

} // namespace
