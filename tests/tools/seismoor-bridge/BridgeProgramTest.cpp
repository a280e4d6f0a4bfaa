// The bridge's command line: its key, its help, what it refuses to start with, and a second start.
#include "BridgeFolder.h"
#include "BridgeKeyFile.h"
#include "ReceiverPlay.h"
#include "quake/link/BridgeKey.h"
#include "quake/link/PeerMessages.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>

using namespace bridgetest;

namespace {

// Both halves of the key are the same 32 digits, and the letters are lower case because the stored
// key is read back and compared with this text exactly.
const std::string Hex = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

class BridgeProgramTest : public ::testing::Test
{
protected:
    // The process id and the test's name go into the block's name, so tests running at the same
    // time in several processes do not meet in one block.
    const std::string FBlock = "seismoor-bridge-program-" + std::to_string(GetCurrentProcessId()) + "-" +
                               ::testing::UnitTest::GetInstance()->current_test_info()->name();
    TBridgeFolder FFolder;
};

TEST_F(BridgeProgramTest, TheKeyFromStandardInputIsStoredProtected)
{
    // The blanks before the key and the line end after it belong to the case: the run must end
    // with 0 and store the bare key.
    TBridgeRun run(FFolder, {"--key", "-"}, FBlock, "  " + Hex + "\r\n");
    ASSERT_EQ(run.Wait(), 0u) << run.Errors();
    EXPECT_NE(run.Output().find("the key is stored"), std::string::npos) << run.Output();
    const std::string stored = FileText(FFolder.Path() / "seismoor-bridge.key");
    ASSERT_FALSE(stored.empty());
    EXPECT_EQ(stored.find(Hex), std::string::npos);
    // A quarter of the digits is looked for as well, since a file holding only part of the key in
    // clear would pass the check above.
    EXPECT_EQ(stored.find(Hex.substr(0, 16)), std::string::npos);
    // Reading the key back proves that the file holds this key and not just something unreadable.
    EXPECT_EQ(tremlark::BridgeKeyToHex(seismoorbridge::LoadBridgeKey(FFolder.Path() / "seismoor-bridge.key")), Hex);
    EXPECT_EQ(run.Errors().find(Hex), std::string::npos);
    EXPECT_EQ(run.Output().find(Hex), std::string::npos);
}

TEST_F(BridgeProgramTest, AnythingButSixtyFourHexDigitsIsRefusedAndNothingStored)
{
    // In order: nothing, 63 digits, 65 digits, 64 characters with one that is no hex digit, a
    // blank between the halves, and two whole keys on two lines.
    for (const std::string& typed : {std::string(), Hex.substr(1), Hex + "0", Hex.substr(0, 63) + "g",
                                     Hex.substr(0, 32) + " " + Hex.substr(32), Hex + "\n" + Hex}) {
        TBridgeRun run(FFolder, {"--key", "-"}, FBlock, typed);
        EXPECT_EQ(run.Wait(), 2u) << typed;
        EXPECT_NE(run.Errors().find("the key must be 64 hex digits"), std::string::npos) << run.Errors();
        // What was typed never comes back.
        if (typed.size() > 8) {
            // The size check keeps the empty input out: an empty string is found at position 0 in
            // any text, so this line would fail for it.
            EXPECT_EQ(run.Errors().find(typed.substr(0, 16)), std::string::npos) << run.Errors();
        }
        // The runs share one folder, so this is checked after each of them, and a stored file is
        // blamed on the input that caused it.
        EXPECT_FALSE(std::filesystem::exists(FFolder.Path() / "seismoor-bridge.key"));
    }
}

TEST_F(BridgeProgramTest, HelpAndWrongArguments)
{
    TBridgeRun help(FFolder, {"--help"}, FBlock);
    EXPECT_EQ(help.Wait(), 0u);
    EXPECT_NE(help.Output().find("--key -"), std::string::npos) << help.Output();
    // An option without its value, a value other than "-", an unknown option and a word too many
    // after --help all end with 2 and the usage.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--key"}, {"--key", "file"}, {"--other"}, {"--help", "x"}}) {
        TBridgeRun wrong(FFolder, arguments, FBlock);
        EXPECT_EQ(wrong.Wait(), 2u) << arguments[0];
        EXPECT_NE(wrong.Errors().find("usage:"), std::string::npos) << wrong.Errors();
    }
}

TEST_F(BridgeProgramTest, WithoutAKeyItSaysSoAndEnds)
{
    TBridgeRun run(FFolder, {}, FBlock);
    ASSERT_EQ(run.Wait(), 2u) << run.Errors();
    EXPECT_EQ(FFolder.LogLines("no key:"), 1u) << FFolder.Log();
    EXPECT_NE(run.Errors().find("--key -"), std::string::npos) << run.Errors();
}

TEST_F(BridgeProgramTest, AKeyInClearOrWrongSettingsAreRefused)
{
    {
        // The stream is a temporary, closed at the end of this statement, so the digits are on
        // disk before the bridge starts.
        std::ofstream(FFolder.Path() / "seismoor-bridge.key", std::ios::binary) << Hex;
        TBridgeRun run(FFolder, {}, FBlock);
        ASSERT_EQ(run.Wait(), 2u) << run.Errors();
        EXPECT_EQ(FFolder.LogLines("is not protected"), 1u) << FFolder.Log();
        EXPECT_EQ(FFolder.Log().find(Hex), std::string::npos);
    }
    // With a properly stored key in place, the second refusal can come only from the address
    // without a port.
    FFolder.StoreKey(*tremlark::BridgeKeyFromHex(Hex));
    FFolder.WriteSettings("[Link]\r\nEngine=127.0.0.1\r\n");
    TBridgeRun run(FFolder, {}, FBlock);
    ASSERT_EQ(run.Wait(), 2u) << run.Errors();
    EXPECT_EQ(FFolder.LogLines("is not HOST:PORT"), 1u) << FFolder.Log();
}

TEST_F(BridgeProgramTest, ASecondBridgeSaysSoAndEndsLeavingTheFirstAlone)
{
    FFolder.StoreKey(*tremlark::BridgeKeyFromHex(Hex));
    // Nothing listens there: the first bridge keeps trying meanwhile.
    FFolder.WriteSettingsForPort(9);
    TBridgeRun first(FFolder, {}, FBlock);
    // The first bridge must be up before the second starts; otherwise either of the two could be
    // the one that is turned away.
    ASSERT_TRUE(FFolder.WaitForLog("listening as TremlarkForSeismoor")) << first.Errors();

    // The second bridge gets its own folder and key, so its exit code 3 cannot come from a missing
    // key, and its log can be checked apart from the first one's.
    TBridgeFolder other;
    other.StoreKey(*tremlark::BridgeKeyFromHex(Hex));
    TBridgeRun second(other, {}, FBlock);
    ASSERT_EQ(second.Wait(), 3u) << second.Errors();
    EXPECT_NE(second.Errors().find("already runs"), std::string::npos) << second.Errors();
    EXPECT_EQ(other.Log(), "");
    // No time is given to wait, so this only asks whether the first bridge has ended.
    EXPECT_FALSE(first.Wait(std::chrono::milliseconds(0)));

    // Close ends the first bridge with 0 although it never reached an engine.
    TReceiverPlay::Send(tremlark::peer_message::Close);
    EXPECT_EQ(first.Wait(), 0u) << FFolder.Log();
}

} // namespace
