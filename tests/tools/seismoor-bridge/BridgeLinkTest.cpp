// The bridge as another process between a receiver (this test, through the named mapping, the
// picture folder and window messages) and an engine (this test's loopback listener, speaking
// the link with the codec).
#include "BridgeFolder.h"
#include "ReceiverPlay.h"
#include "TestEngine.h"
#include "quake/link/BridgeKey.h"
#include "quake/link/BridgePayload.h"
#include "quake/link/PeerMessages.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <memory>
#include <set>

using namespace bridgetest;
using tremlark::TBridgeFrame;
using tremlark::TBridgeFrameType;
namespace msg = tremlark::peer_message;

namespace {

// Sixteen raw bytes and sixteen characters make the 32 bytes of a key. The literal is split
// because a hex escape takes in every hex digit that follows it, so "\xfe" would swallow the
// "0123...". None of the bytes is zero, which would end the string early.
const std::string Key = "\x01\x23\x45\x67\x89\xab\xcd\xef\x10\x32\x54\x76\x98\xba\xdc\xfe"
                        "0123456789abcdef";

// Only the report number (third field) and the image number (last but one) vary, so different
// reports are different texts. An empty image number makes a record without a picture.
std::string Eew(int report, const std::string& image)
{
    return "0,20140413181612," + std::to_string(report) +
           ",1,20140413181702,20140413224802,20140413224902,福島県沖,289,37.30N 141.20E,5.1,60,1.8,3,80.5,153.2,0,"
           "123456789,正常," +
           image + ",98";
}

std::string Kmm(int report, const std::string& image)
{
    return "5,20140417210548," + std::to_string(report) + ",2.5,7,220325210154250083300003220325," + image;
}

// The lowest message id a bridge starting at this moment can give: milliseconds since 1970 times
// 1000. At 1,700,000,000,000 ms that is 1,700,000,000,000,000. Taken before the start it bounds
// the first id from below, taken afterwards from above.
std::uint64_t NowIdFloor()
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count()) * 1000;
}

// Turns a frame into a line of text, so that whole sequences can be compared at once and a failure
// prints readably. A picture shows only its number and size; its bytes have to be compared
// separately. A payload that does not decode gives a "bad" line, which then fails the comparison.
std::string Describe(const TBridgeFrame& frame)
{
    switch (frame.Type) {
    case TBridgeFrameType::Record:
        return "record " + frame.Payload;
    case TBridgeFrameType::Picture: {
        const auto picture = tremlark::DecodePicturePayload(frame.Payload);
        return picture ? "picture " + picture->ImageNumber + " " + std::to_string(picture->Png.size()) + " bytes"
                       : "bad picture";
    }
    case TBridgeFrameType::PeerMessage: {
        const auto peer = tremlark::DecodePeerPayload(frame.Payload);
        return peer ? "peer " + std::to_string(peer->Msg) + " " + std::to_string(peer->WParam) + " " +
                          std::to_string(peer->LParam)
                    : "bad peer message";
    }
    default:
        return "type " + std::to_string(static_cast<int>(frame.Type));
    }
}

std::vector<std::string> Describe(const std::vector<TBridgeFrame>& frames)
{
    std::vector<std::string> lines;
    for (const TBridgeFrame& frame : frames)
        lines.push_back(Describe(frame));
    return lines;
}

// Must spell a message just as Describe does for a PeerMessage frame, since the two are compared
// as text.
std::string Peer(std::uint32_t message, std::uint64_t wParam = 0, std::uint64_t lParam = 0)
{
    return "peer " + std::to_string(message) + " " + std::to_string(wParam) + " " + std::to_string(lParam);
}

class BridgeLinkTest : public ::testing::Test
{
protected:
    // The engine's key can differ from the one Start() stores for the bridge, which is how a wrong
    // key is played.
    explicit BridgeLinkTest(std::string engineKey = Key) : FEngine(std::move(engineKey)) {}

    void Start()
    {
        FFolder.WriteSettingsForPort(FEngine.Port());
        FFolder.StoreKey(Key);
        // Taken before the process exists, so no id of this run can be lower.
        FStartedAt = NowIdFloor();
        FBridge = std::make_unique<TBridgeRun>(FFolder, std::vector<std::string>{}, FBlock);
        // The log goes on across runs in one folder. A second Start() must wait for the second
        // such line, or the first run's line would satisfy it at once.
        ASSERT_TRUE(FFolder.WaitForLog("listening as TremlarkForSeismoor", ++FStarts)) << FBridge->Errors();
    }

    void TearDown() override
    {
        // Wait(0) only asks. It is the optional that is tested, so an exit code of 0 also counts
        // as ended.
        if (!FBridge || FBridge->Wait(std::chrono::milliseconds(0)))
            return;
        try {
            TReceiverPlay::Send(msg::Close);
            // Gives up after its default limit; a bridge still running then is killed by the run's
            // destructor.
            FBridge->Wait();
        } catch (const std::exception&) {
            // The bridge is killed with its run.
        }
    }

    // Waits for at least `count` messages, so the tests compare the whole list afterwards to catch
    // extra ones. On a timeout it adds the bridge's log to the failure.
    bool WaitForHandled(std::size_t count)
    {
        const bool reached = FEngine.WaitUntil([&] { return FEngine.Handled().size() >= count; });
        if (!reached)
            ADD_FAILURE() << "the engine handled " << FEngine.Handled().size() << " of " << count << "\n"
                          << FFolder.Log();
        return reached;
    }

    // The process id and the test's name keep the shared blocks of tests running side by side
    // apart. It stands before FReceiver, which is built from it.
    const std::string FBlock = "seismoor-bridge-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                               ::testing::UnitTest::GetInstance()->current_test_info()->name();
    TTestEngine FEngine;
    TReceiverPlay FReceiver{FBlock};
    TBridgeFolder FFolder;
    std::uint64_t FStartedAt = 0;
    std::size_t FStarts = 0;
    // Declared last and so destroyed first: the process is gone before its folder, the receiver
    // and the engine are.
    std::unique_ptr<TBridgeRun> FBridge;
};

TEST_F(BridgeLinkTest, RecordsTheirPicturesAndTheMessagesArriveAsSentInOrder)
{
    Start();
    const std::string png = TReceiverPlay::PictureBytes(1, 200000);
    TReceiverPlay::WritePicture(FFolder.Path(), "0001", png);
    TReceiverPlay::Send(msg::AreaCode, 350);
    ASSERT_TRUE(FReceiver.Add(Eew(1, "0001")));
    ASSERT_TRUE(FReceiver.Add(Kmm(1, "0005"))); // no such file
    // The data message is not forwarded itself. It makes the bridge read the list, and the records
    // take its place in the order.
    TReceiverPlay::Send(msg::Data);
    TReceiverPlay::Send(msg::Conditions, 0x00060005, 0xFFFFFFFF);
    TReceiverPlay::Send(msg::Show);
    TReceiverPlay::Send(0x0442, 1, 2); // in the range, but meaning nothing: not forwarded
    // The list is read when the data message comes: a record added before then would go with it.
    ASSERT_TRUE(WaitForHandled(6));
    ASSERT_TRUE(FReceiver.Add(Eew(2, "")));
    TReceiverPlay::Send(msg::Data);
    ASSERT_TRUE(WaitForHandled(7));

    const std::vector<TBridgeFrame> handled = FEngine.Handled();
    EXPECT_EQ(Describe(handled), (std::vector<std::string>{Peer(msg::AreaCode, 350), "picture 0001 200000 bytes",
                                                           "record " + Eew(1, "0001"), "record " + Kmm(1, "0005"),
                                                           Peer(msg::Conditions, 0x00060005, 0xFFFFFFFF),
                                                           Peer(msg::Show), "record " + Eew(2, "")}));
    EXPECT_EQ(tremlark::DecodePicturePayload(handled[1].Payload)->Png, png);
    // Ids one apart, from the start's time in milliseconds times 1000.
    EXPECT_GE(handled[0].MessageId, FStartedAt);
    EXPECT_LE(handled[0].MessageId, NowIdFloor());
    for (std::size_t i = 1; i < handled.size(); ++i)
        EXPECT_EQ(handled[i].MessageId, handled[0].MessageId + i);
    EXPECT_EQ(FFolder.LogLines("no picture"), 1u) << FFolder.Log();
    EXPECT_EQ(FFolder.LogLines("Img0005.png"), 1u) << FFolder.Log();
    EXPECT_EQ(FEngine.Connections(), 1);
    EXPECT_TRUE(FEngine.Refusals().empty());
}

TEST_F(BridgeLinkTest, AnImageNumberLeadingOutOfTheFolderGivesOneLineAndTheRecordAlone)
{
    Start();
    // A file where the number would lead, so that only the check keeps it out.
    TReceiverPlay::WritePicture(FFolder.Path(), "x", "outside");
    // With this folder in place, "Img" followed by "/../Imgx" leads back to the picture just
    // written.
    std::filesystem::create_directories(FFolder.Path() / "UpImages" / "Img");
    ASSERT_TRUE(FReceiver.Add(Eew(1, "/../Imgx")));
    // No slash here, but a colon is refused in the same way.
    ASSERT_TRUE(FReceiver.Add(Kmm(1, "C:x")));
    TReceiverPlay::Send(msg::Data);
    ASSERT_TRUE(WaitForHandled(2));
    EXPECT_EQ(Describe(FEngine.Handled()),
              (std::vector<std::string>{"record " + Eew(1, "/../Imgx"), "record " + Kmm(1, "C:x")}));
    EXPECT_EQ(FFolder.LogLines("path or control character"), 2u) << FFolder.Log();
}

// The bridge remembers how far it has read the list. This covers two ways to learn that the mark
// no longer holds: being told so by a fatinit, and finding fewer texts than it has read.
TEST_F(BridgeLinkTest, AfterFatinitOrAShorterListTheListIsReadFromItsFirstText)
{
    Start();
    ASSERT_TRUE(FReceiver.Add(Eew(1, "")));
    ASSERT_TRUE(FReceiver.Add(Eew(2, "")));
    TReceiverPlay::Send(msg::Data);
    ASSERT_TRUE(WaitForHandled(2));

    // The new list holds the last text read where it was: only the fatinit tells.
    FReceiver.Clear();
    TReceiverPlay::Send(msg::FatInit);
    ASSERT_TRUE(FReceiver.Add(Eew(3, "")));
    ASSERT_TRUE(FReceiver.Add(Eew(2, "")));
    ASSERT_TRUE(FReceiver.Add(Eew(4, "")));
    TReceiverPlay::Send(msg::Data);
    // The two from before, the fatinit itself and all three texts of the new list. Report 2 is
    // sent again, because after a fatinit nothing counts as read.
    ASSERT_TRUE(WaitForHandled(6));

    // Emptied and refilled without a word: shorter than the mark.
    FReceiver.Clear();
    ASSERT_TRUE(FReceiver.Add(Kmm(1, "")));
    TReceiverPlay::Send(msg::Data);
    ASSERT_TRUE(WaitForHandled(7));
    EXPECT_EQ(Describe(FEngine.Handled()),
              (std::vector<std::string>{"record " + Eew(1, ""), "record " + Eew(2, ""), Peer(msg::FatInit),
                                        "record " + Eew(3, ""), "record " + Eew(2, ""), "record " + Eew(4, ""),
                                        "record " + Kmm(1, "")}));
    // One line in all, and the next check shows that it is the one about the shorter list: the
    // fatinit restart does not write it.
    EXPECT_EQ(FFolder.LogLines("the receiver started its list again"), 1u) << FFolder.Log();
    EXPECT_EQ(FFolder.LogLines("the receiver started its list again (it holds 1 texts, fewer than the 3 read)"), 1u)
        << FFolder.Log();
}

TEST_F(BridgeLinkTest, ABridgeStartedAgainGoesOnAfterWhatTheEngineTookOfTheList)
{
    Start();
    ASSERT_TRUE(FReceiver.Add(Eew(1, "")));
    ASSERT_TRUE(FReceiver.Add(Eew(2, "")));
    TReceiverPlay::Send(msg::Data);
    ASSERT_TRUE(WaitForHandled(2));
    TReceiverPlay::Send(msg::Close);
    // The first bridge must have ended before the list grows, or it could take the new text
    // itself.
    ASSERT_EQ(FBridge->Wait(), 0u) << FFolder.Log();

    // The receiver went on meanwhile; the next bridge takes only what is new.
    ASSERT_TRUE(FReceiver.Add(Eew(3, "")));
    Start();
    TReceiverPlay::Send(msg::Data);
    // Two records and the close from the first run, then one record from the second. Had the
    // second run read the list from its start, reports 1 and 2 would stand before report 3.
    ASSERT_TRUE(WaitForHandled(4));
    EXPECT_EQ(Describe(FEngine.Handled()), (std::vector<std::string>{"record " + Eew(1, ""), "record " + Eew(2, ""),
                                                                     Peer(msg::Close), "record " + Eew(3, "")}));
    EXPECT_EQ(FFolder.LogLines("the engine took the list's first 2 texts in an earlier run"), 1u) << FFolder.Log();
}

// Messages 1 to 3 are acknowledged, 4 to 6 reach the engine without an answer, and the rest has to
// wait for the second connection. The bridge cannot know that 4 to 6 arrived, so it must repeat
// them, and the engine tells repeats by their ids.
TEST_F(BridgeLinkTest, ALinkCutMidBurstLosesNothingAndSendsTheSameIdsAgain)
{
    // The first connection acknowledges 3 messages, takes 3 more without a word, and is cut.
    FEngine.CutNextConnection(3, 6);
    Start();
    std::vector<std::string> expected;
    for (int report = 1; report <= 10; ++report) {
        ASSERT_TRUE(FReceiver.Add(Eew(report, "")));
        expected.push_back("record " + Eew(report, ""));
    }
    TReceiverPlay::Send(msg::Data);
    ASSERT_TRUE(WaitForHandled(10));

    const std::vector<TBridgeFrame> handled = FEngine.Handled();
    EXPECT_EQ(Describe(handled), expected);
    EXPECT_EQ(FEngine.Connections(), 2);
    // What the cut left unacknowledged came again, under the same ids, numbered from 1 again; the
    // engine took each once. (The three acknowledged may come again too, when the cut overtook
    // their acknowledgements.)
    std::set<std::uint64_t> again;
    std::uint64_t firstSequence = 0;
    for (const TTestEngine::TReceived& received : FEngine.Received()) {
        if (received.Connection != 2)
            continue;
        if (!firstSequence)
            firstSequence = received.Frame.Sequence;
        // handled[5] is the sixth message, the last the first connection took, so anything up to
        // its id is a repeat. Ids run one apart, so the difference to the first id is the index:
        // first id + 4 must be report 5 again.
        if (received.Frame.MessageId <= handled[5].MessageId) {
            again.insert(received.Frame.MessageId);
            EXPECT_EQ(Describe(received.Frame), expected[received.Frame.MessageId - handled[0].MessageId]);
        }
    }
    for (std::size_t i = 3; i < 6; ++i)
        EXPECT_EQ(again.count(handled[i].MessageId), 1u) << i;
    EXPECT_EQ(firstSequence, 1u);
    EXPECT_EQ(FFolder.LogLines("connected to the engine"), 2u) << FFolder.Log();
}

TEST_F(BridgeLinkTest, AForgedAcknowledgementIsRefusedWithOneLineAndNothingIsLost)
{
    FEngine.ForgeNextAck();
    Start();
    for (int report = 1; report <= 3; ++report)
        ASSERT_TRUE(FReceiver.Add(Eew(report, "")));
    TReceiverPlay::Send(msg::Data);
    ASSERT_TRUE(WaitForHandled(3));
    // All three records may be handled before the bridge has dropped the first connection, so the
    // reconnect is waited for separately.
    ASSERT_TRUE(FEngine.WaitUntil([&] { return FEngine.Connections() >= 2; }));
    EXPECT_EQ(Describe(FEngine.Handled()),
              (std::vector<std::string>{"record " + Eew(1, ""), "record " + Eew(2, ""), "record " + Eew(3, "")}));
    EXPECT_EQ(FFolder.LogLines("refused a frame from the engine at 127.0.0.1:" + std::to_string(FEngine.Port()) +
                               ": bad tag"),
              1u)
        << FFolder.Log();
}

TEST_F(BridgeLinkTest, WhileTheEngineWaitsTheQueueKeepsTheNewestThousandAndSaysHowManyWent)
{
    // Without the challenge the link cannot be completed, so everything the bridge takes stays in
    // its queue.
    FEngine.HoldChallenge(true);
    Start();
    ASSERT_TRUE(FEngine.WaitUntil([&] { return FEngine.Connections() >= 1; }));
    for (std::uint64_t code = 0; code < 1005; ++code)
        TReceiverPlay::Send(msg::AreaCode, code);
    // Its line says that every message before it was taken.
    ASSERT_TRUE(FReceiver.Add(Eew(1, "C:last")));
    TReceiverPlay::Send(msg::Data);
    ASSERT_TRUE(FFolder.WaitForLog("path or control character"));
    FEngine.HoldChallenge(false);
    ASSERT_TRUE(WaitForHandled(1000));

    const std::vector<std::string> handled = Describe(FEngine.Handled());
    // 1005 area codes and one record make 1006 messages, six more than the queue holds. Codes 0 to
    // 5 are dropped, code 6 comes first, code 1004 sits at index 998 and the record comes last.
    ASSERT_EQ(handled.size(), 1000u);
    EXPECT_EQ(handled.front(), Peer(msg::AreaCode, 6));
    EXPECT_EQ(handled[998], Peer(msg::AreaCode, 1004));
    EXPECT_EQ(handled.back(), "record " + Eew(1, "C:last"));
    ASSERT_TRUE(FFolder.WaitForLog("dropped the 6 oldest messages"));
    // The six losses are summed up in one line.
    EXPECT_EQ(FFolder.LogLines("dropped the"), 1u) << FFolder.Log();
}

TEST_F(BridgeLinkTest, CloseIsForwardedAndTheBridgeEndsOnceItIsAcknowledged)
{
    Start();
    TReceiverPlay::Send(msg::AreaCode, 270);
    TReceiverPlay::Send(msg::Close);
    const auto code = FBridge->Wait();
    ASSERT_TRUE(code) << FFolder.Log();
    EXPECT_EQ(*code, 0u);
    EXPECT_EQ(Describe(FEngine.Handled()), (std::vector<std::string>{Peer(msg::AreaCode, 270), Peer(msg::Close)}));
    EXPECT_EQ(FFolder.LogLines("not acknowledged"), 0u) << FFolder.Log();
    EXPECT_EQ(FFolder.LogLines("SeismoorBridge.Main: ended"), 1u) << FFolder.Log();
}

// The engine never lets the link come up, so the area code and the close both stay unacknowledged.
// The bridge must still end by itself, with exit code 0, and say how many it leaves behind.
TEST_F(BridgeLinkTest, CloseWithTheEngineAwayEndsAfterAFewSeconds)
{
    FEngine.HoldChallenge(true);
    Start();
    TReceiverPlay::Send(msg::AreaCode, 270);
    TReceiverPlay::Send(msg::Close);
    const auto code = FBridge->Wait();
    ASSERT_TRUE(code) << FFolder.Log();
    EXPECT_EQ(*code, 0u);
    EXPECT_EQ(FFolder.LogLines("ending with 2 messages the engine has not acknowledged"), 1u) << FFolder.Log();
    EXPECT_TRUE(FEngine.Handled().empty());
}

// The engine gets a key of 32 equal bytes, while Start() still stores Key for the bridge.
class BridgeWrongKeyTest : public BridgeLinkTest
{
protected:
    BridgeWrongKeyTest() : BridgeLinkTest(std::string(32, '\x77')) {}
};

TEST_F(BridgeWrongKeyTest, AnEngineWithAnotherKeyIsRefusedWithOneLineEachTryAndGetsNothing)
{
    Start();
    ASSERT_TRUE(FReceiver.Add(Eew(1, "")));
    TReceiverPlay::Send(msg::Data);
    // The second try comes after the pause.
    ASSERT_TRUE(FFolder.WaitForLog("the engine does not know the key", 2)) << FFolder.Log();
    EXPECT_GE(FFolder.LogLines("trying again in 1 s"), 1u) << FFolder.Log();
    EXPECT_GE(FEngine.Connections(), 2);
    // The engine has to prove its key first: until then the bridge sends not a single byte, so no
    // record can reach the wrong engine.
    EXPECT_EQ(FEngine.BytesReceived(), 0u);
    EXPECT_TRUE(FEngine.Handled().empty());
    // Neither key may appear in hex in the log or on standard error, even though the refusal is
    // about the key.
    const std::string everything = FFolder.Log() + FBridge->Errors();
    for (const std::string& key : {Key, std::string(32, '\x77')})
        EXPECT_EQ(everything.find(tremlark::BridgeKeyToHex(key)), std::string::npos);
}

} // namespace
