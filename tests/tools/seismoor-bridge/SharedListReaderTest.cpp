// The receiver's list read from a mark, on a real named mapping written as the receiver does.
#include "SharedListReader.h"
#include "ReceiverPlay.h"
#include "Utf8Text.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <stdexcept>

using namespace seismoorbridge;

namespace {

using Texts = std::vector<std::string>;

class SharedListReaderTest : public ::testing::Test
{
protected:
    const std::string FName = "seismoor-bridge-list-" + std::to_string(GetCurrentProcessId()) + "-" +
                              ::testing::UnitTest::GetInstance()->current_test_info()->name();
};

TEST_F(SharedListReaderTest, EachReadGivesTheTextsAddedSinceInUtf8)
{
    bridgetest::TReceiverPlay receiver(FName);
    TSharedListReader reader(FName);
    EXPECT_EQ(reader.ReadNew().Texts, Texts{});
    ASSERT_TRUE(receiver.Add("37,福島県沖"));
    ASSERT_TRUE(receiver.Add("5,𠮷"));
    EXPECT_EQ(reader.ReadNew().Texts, (Texts{"37,福島県沖", "5,𠮷"}));
    EXPECT_EQ(reader.ReadNew().Texts, Texts{});
    ASSERT_TRUE(receiver.Add("third"));
    const auto fresh = reader.ReadNew();
    EXPECT_EQ(fresh.Texts, Texts{"third"});
    EXPECT_EQ(fresh.StartedAgain, "");
}

TEST_F(SharedListReaderTest, AfterFatinitTheListIsReadFromItsFirstText)
{
    bridgetest::TReceiverPlay receiver(FName);
    TSharedListReader reader(FName);
    ASSERT_TRUE(receiver.Add("one"));
    ASSERT_TRUE(receiver.Add("two"));
    EXPECT_EQ(reader.ReadNew().Texts, (Texts{"one", "two"}));
    receiver.Clear();
    reader.StartAgain();
    ASSERT_TRUE(receiver.Add("fresh"));
    EXPECT_EQ(reader.ReadNew().Texts, Texts{"fresh"});
}

TEST_F(SharedListReaderTest, AListThatStartedAgainUnannouncedIsReadFromItsFirstText)
{
    bridgetest::TReceiverPlay receiver(FName);
    TSharedListReader reader(FName);
    ASSERT_TRUE(receiver.Add("one"));
    ASSERT_TRUE(receiver.Add("two"));
    EXPECT_EQ(reader.ReadNew().Texts, (Texts{"one", "two"}));

    // Shorter than the mark.
    receiver.Clear();
    ASSERT_TRUE(receiver.Add("new one"));
    auto fresh = reader.ReadNew();
    EXPECT_EQ(fresh.Texts, Texts{"new one"});
    EXPECT_NE(fresh.StartedAgain.find("fewer than the 2 read"), std::string::npos) << fresh.StartedAgain;

    // As long again, but another text where the mark is.
    receiver.Clear();
    ASSERT_TRUE(receiver.Add("other"));
    ASSERT_TRUE(receiver.Add("texts"));
    fresh = reader.ReadNew();
    EXPECT_EQ(fresh.Texts, (Texts{"other", "texts"}));
    EXPECT_NE(fresh.StartedAgain.find("no longer the one read"), std::string::npos) << fresh.StartedAgain;
}

TEST_F(SharedListReaderTest, NoBlockIsAnErrorThatTheNextReadTriesAgain)
{
    TSharedListReader reader(FName);
    EXPECT_THROW(reader.ReadNew(), std::runtime_error);
    bridgetest::TReceiverPlay receiver(FName);
    ASSERT_TRUE(receiver.Add("late"));
    EXPECT_EQ(reader.ReadNew().Texts, Texts{"late"});
}

TEST(Utf8TextTest, SurrogatePairsJoinAndLoneHalvesBecomeTheReplacement)
{
    EXPECT_EQ(Utf16ToUtf8(u"A\u00e9\u6771\U00020BB7"), "A\xC3\xA9\xE6\x9D\xB1\xF0\xA0\xAE\xB7");
    EXPECT_EQ(Utf16ToUtf8(std::u16string{u'a', char16_t(0xD800), u'b'}), "a\xEF\xBF\xBD"
                                                                         "b");
    EXPECT_EQ(Utf16ToUtf8(std::u16string{char16_t(0xDC00)}), "\xEF\xBF\xBD");
    EXPECT_EQ(Utf16ToUtf8(std::u16string{char16_t(0xD83D)}), "\xEF\xBF\xBD");
    EXPECT_EQ(Utf16ToUtf8(u""), "");
}

} // namespace
