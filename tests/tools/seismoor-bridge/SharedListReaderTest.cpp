// The receiver's list read from a mark, on a real named mapping written as the receiver does.
#include "SharedListReader.h"
#include "ListMark.h"
#include "ReceiverPlay.h"
#include "Utf8Text.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

using namespace seismoorbridge;

namespace {

using Texts = std::vector<std::string>;

// The process id and test name give each test its own mapping, so tests running side by side
// cannot read each other's texts.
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
    // A block with an empty list is a normal read without texts. Only a block that is not there
    // throws.
    EXPECT_EQ(reader.ReadNew().Texts, Texts{});
    ASSERT_TRUE(receiver.Add("37,福島県沖"));
    // This character lies outside the 16-bit range, so the list holds it as two UTF-16 units that
    // must come out as one UTF-8 character.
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
    // A new list that holds the last text read where it was: only the fatinit tells.
    receiver.Clear();
    // The mark stands at 2 with "two", and the new list has "two" in second place again. Without
    // this call both the count and the text would fit the mark, and just "more" would be returned.
    reader.StartAgain();
    ASSERT_TRUE(receiver.Add("fresh"));
    ASSERT_TRUE(receiver.Add("two"));
    ASSERT_TRUE(receiver.Add("more"));
    const auto fresh = reader.ReadNew();
    EXPECT_EQ(fresh.Texts, (Texts{"fresh", "two", "more"}));
    // An announced restart is expected, so it leaves no note. The note is for restarts the reader
    // has to find out by itself.
    EXPECT_EQ(fresh.StartedAgain, "");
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
    // One text is fewer than the two already read, so the count alone gives the restart away.
    ASSERT_TRUE(receiver.Add("new one"));
    auto fresh = reader.ReadNew();
    EXPECT_EQ(fresh.Texts, Texts{"new one"});
    EXPECT_NE(fresh.StartedAgain.find("fewer than the 2 read"), std::string::npos) << fresh.StartedAgain;

    // As long again, but another text where the mark is.
    receiver.Clear();
    // The mark now stands at 1 with "new one". Two texts are enough for the count, so it takes the
    // comparison of the first text, now "other", to show a new list.
    ASSERT_TRUE(receiver.Add("other"));
    ASSERT_TRUE(receiver.Add("texts"));
    fresh = reader.ReadNew();
    EXPECT_EQ(fresh.Texts, (Texts{"other", "texts"}));
    EXPECT_NE(fresh.StartedAgain.find("no longer the one read"), std::string::npos) << fresh.StartedAgain;
}

TEST_F(SharedListReaderTest, NoBlockIsAnErrorThatTheNextReadTriesAgain)
{
    TSharedListReader reader(FName);
    // Constructing the reader without a block succeeds and the read fails. The same reader must
    // then find the block once the receiver has made it.
    EXPECT_THROW(reader.ReadNew(), std::runtime_error);
    bridgetest::TReceiverPlay receiver(FName);
    ASSERT_TRUE(receiver.Add("late"));
    EXPECT_EQ(reader.ReadNew().Texts, Texts{"late"});
}

TEST_F(SharedListReaderTest, AnEarlierRunsMarkIsGoneOnAfterWhileTheListStillEndsThere)
{
    bridgetest::TReceiverPlay receiver(FName);
    ASSERT_TRUE(receiver.Add("one"));
    ASSERT_TRUE(receiver.Add("two"));
    ASSERT_TRUE(receiver.Add("three"));
    {
        TSharedListReader reader(FName);
        const auto first = reader.ReadNew();
        ASSERT_EQ(first.Places.size(), 3u);
        // Each text comes with the mark that stands just after it. Positions count from 1, so
        // index 1 holds position 2 and "two", and a caller can keep the mark of any text it has
        // finished with.
        EXPECT_EQ(first.Places[1].Position, 2);
        EXPECT_EQ(first.Places[1].LastText, "two");
    }
    TSharedListReader again(FName);
    // The mark is given before the first read. Text 2 is still "two", so reading goes on at
    // "three", and Resumed tells after which position.
    again.ResumeAfter({2, "two"});
    const auto fresh = again.ReadNew();
    EXPECT_EQ(fresh.Texts, Texts{"three"});
    EXPECT_EQ(fresh.Resumed, 2);

    // Another text there, or a list shorter than the mark: a new list, read whole.
    for (const TListMark& stale : {TListMark{2, "other"}, TListMark{4, "three"}}) {
        // {2, "other"} fails on the text and {4, "three"} on the count, as the list has three
        // texts. Resumed is then 0, since nothing was skipped.
        TSharedListReader reader(FName);
        reader.ResumeAfter(stale);
        const auto whole = reader.ReadNew();
        EXPECT_EQ(whole.Texts, (Texts{"one", "two", "three"})) << stale.Position << " " << stale.LastText;
        EXPECT_EQ(whole.Resumed, 0);
    }
    // A fatinit before the first read forgets the mark.
    TSharedListReader reset(FName);
    reset.ResumeAfter({2, "two"});
    reset.StartAgain();
    EXPECT_EQ(reset.ReadNew().Texts, (Texts{"one", "two", "three"}));
}

TEST_F(SharedListReaderTest, TheMarkIsKeptInAFileAndAnythingElseInItIsNoMark)
{
    const std::filesystem::path file = std::filesystem::temp_directory_path() / (FName + ".mark");
    // The position goes on the first line and the text after it. The non-ASCII bytes must come
    // back unchanged.
    SaveListMark(file, {12, "5,20140417210548,1,\xE7\xA6\x8F"});
    const auto mark = LoadListMark(file);
    ASSERT_TRUE(mark);
    EXPECT_EQ(mark->Position, 12);
    EXPECT_EQ(mark->LastText, "5,20140417210548,1,\xE7\xA6\x8F");
    // In turn: nothing at all, no line end after the number, no number, two positions below the
    // first possible one, and a number with a trailing space, which shows that the whole line must
    // be digits.
    for (const std::string bad : {"", "12", "x\ntext", "0\ntext", "-1\ntext", "1 \ntext"}) {
        // The unnamed stream is destroyed at the end of the statement, so the file is written and
        // closed before it is loaded. Binary mode keeps the line feed a single byte.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bad;
        EXPECT_FALSE(LoadListMark(file)) << bad;
    }
    std::filesystem::remove(file);
    EXPECT_FALSE(LoadListMark(file));
}

TEST(Utf8TextTest, SurrogatePairsJoinAndLoneHalvesBecomeTheReplacement)
{
    // One character for each UTF-8 length from 1 to 4 bytes. The last is the pair D842 DFB7 in
    // UTF-16 and must give the four bytes F0 A0 AE B7.
    EXPECT_EQ(Utf16ToUtf8(u"A\u00e9\u6771\U00020BB7"), "A\xC3\xA9\xE6\x9D\xB1\xF0\xA0\xAE\xB7");
    EXPECT_EQ(Utf16ToUtf8(std::u16string{u'a', char16_t(0xD800), u'b'}), "a\xEF\xBF\xBD"
                                                                         "b");
    EXPECT_EQ(Utf16ToUtf8(std::u16string{char16_t(0xDC00)}), "\xEF\xBF\xBD");
    // A high half at the very end has no next unit to look at, unlike the one before "b".
    EXPECT_EQ(Utf16ToUtf8(std::u16string{char16_t(0xD83D)}), "\xEF\xBF\xBD");
    EXPECT_EQ(Utf16ToUtf8(u""), "");
}

} // namespace
