/*
 * Builds GIF bytes block by block with GifFixture, loads them into TAnimatedGifClass from a file
 * or from memory, and checks the resulting block list, counts, addresses and sizes. Loading walks
 * the bytes and appends one record per recognised block or stray byte; encoding and saving go the
 * other way and rebuild the stream from those records. Several tests therefore compare the rebuilt
 * bytes with the input, including input that is cut short, has extra bytes or is no GIF. Save
 * failures are reported through a log list that is set globally.
 */
#include "GifFixture.h"
#include "TempFolder.h"
#include "demo/GifAnalyzeClassUnit.h"
#include "demo/GifFrameCount.h"
#include "wrenpost2/LogList.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace quillbench;

namespace {

// Gives the captions in list order, so that a test can compare the whole walk with one expected
// vector.
std::vector<std::string> Captions(const TAnimatedGifClass& gif)
{
    std::vector<std::string> captions;
    for (int32_t i = 0; i < gif.BlockCount(); ++i)
        captions.push_back(gif.GetBlockListRec(i)->Caption.toStdString());
    return captions;
}

QString Q(const std::filesystem::path& path)
{
    return QString::fromStdString(path.string());
}

// The literal's bytes, embedded zero bytes included.
template <size_t N> std::vector<uint8_t> Text(const char (&literal)[N])
{
    // N counts the literal's terminating zero, so N - 1 leaves that one out and keeps zeros in the
    // middle. The braces still pick the iterator-range constructor, since a pointer does not
    // convert to uint8_t.
    return {literal, literal + N - 1};
}

class GifAnalyzerTest : public ::testing::Test
{
protected:
    testsupport::TempFolder folder;
};

// Control extensions and images are numbered separately, each from 0. Three frames give 1 header,
// 1 application extension, 3 pairs and 1 trailer, which is 9 records with the trailer at index 8.
TEST_F(GifAnalyzerTest, ThreeFrameAnimationGivesItsBlocksInFileOrder)
{
    TAnimatedGifClass gif;
    gif.LoadData(Q(GifFixture::Animation(3).WriteTo(folder / "three.gif")));

    EXPECT_EQ(Captions(gif), (std::vector<std::string>{"Header", "AppExtension", "GraphicControlExtension(0)",
                                                       "ImageBlock(0)", "GraphicControlExtension(1)", "ImageBlock(1)",
                                                       "GraphicControlExtension(2)", "ImageBlock(2)", "Trailer"}));
    EXPECT_EQ(gif.ImageBlockCount(), 3);
    EXPECT_EQ(gif.Trailer(), 0x3B);
    const std::vector<TBlockType> types = {TBlockType::btHeader,   TBlockType::btAppExt,   TBlockType::btCtrlExt,
                                           TBlockType::btImgBlock, TBlockType::btCtrlExt,  TBlockType::btImgBlock,
                                           TBlockType::btCtrlExt,  TBlockType::btImgBlock, TBlockType::btTrailer};
    for (size_t i = 0; i < types.size(); ++i)
        EXPECT_EQ(gif.GetBlockListRec(static_cast<int32_t>(i))->BlockType, types[i]) << i;
    // Loading leaves Info empty; the descriptive text comes from GetItemInfo on request.
    EXPECT_TRUE(gif.GetBlockListRec(0)->Info.isEmpty());
    EXPECT_EQ(gif.GetBlockListRec(8)->Block.index(), 0u) << "the trailer has no block record";
}

TEST_F(GifAnalyzerTest, FrameCountOfFilesAndOfMissingFile)
{
    EXPECT_EQ(GifFrameCount(Q(GifFixture::Animation(1).WriteTo(folder / "one.gif"))), 1);
    EXPECT_EQ(GifFrameCount(Q(GifFixture::Animation(12).WriteTo(folder / "twelve.gif"))), 12);
    EXPECT_EQ(GifFrameCount(Q(folder / "missing.gif")), 0);
}

TEST_F(GifAnalyzerTest, RecordsCarryTheirFieldsAddressesAndSizes)
{
    GifFixture fixture;
    fixture.Header(2, 1, 0x80).ColorTable(6);
    // The byte count before a block is appended is that block's offset. Here the header takes 13
    // bytes and its colour table 6, so the comment starts at 19, the control extension at 28, the
    // image at 36 and the plain text at 57.
    const auto commentAt = static_cast<int32_t>(fixture.Bytes().size());
    fixture.Comment("Hello");
    const auto controlAt = static_cast<int32_t>(fixture.Bytes().size());
    fixture.ControlExtension(0x1C, 500, 7);
    const auto imageAt = static_cast<int32_t>(fixture.Bytes().size());
    fixture.Image(1, 0, 0x80);
    const auto textAt = static_cast<int32_t>(fixture.Bytes().size());
    fixture.PlainText("Hi").Trailer();

    TAnimatedGifClass gif;
    gif.LoadBytes(fixture.Bytes());
    // Stops here on a wrong count, because the indexes below rely on this order: header, comment,
    // control, image, text, trailer.
    ASSERT_EQ(gif.BlockCount(), 6);

    const auto* header = std::get_if<THeader>(&gif.GetBlockListRec(0)->Block);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(header->Signature), 3), "GIF");
    EXPECT_EQ(header->LogicalScreenWidth, 2);
    // The size is in bytes, not colours: 2 colours of 3 bytes each.
    EXPECT_EQ(header->ColorTable.Size(), 6u);

    const auto* comment = std::get_if<TCommentExtension>(&gif.GetBlockListRec(1)->Block);
    ASSERT_NE(comment, nullptr);
    EXPECT_EQ(comment->Address, commentAt + 1) << "a comment's address is that of its label";
    // Comment, control and text sizes leave out two bytes of the block, while an image size leaves
    // out one. The 9 bytes here are introducer, label, length, the five letters and the closing
    // zero.
    EXPECT_EQ(comment->Size, 9 - 2);
    ASSERT_EQ(comment->Blocks.size(), 2u) << "the closing zero-length sub-block is kept";
    EXPECT_EQ(comment->Blocks[0].Length, 5);
    EXPECT_EQ(comment->Blocks[1].Length, 0);

    const auto* control = std::get_if<TGraphicControlExtension>(&gif.GetBlockListRec(2)->Block);
    ASSERT_NE(control, nullptr);
    // Control extension and image addresses point at the block's first byte, unlike those of
    // comment and plain text, which lie one byte further on.
    EXPECT_EQ(control->Address, controlAt);
    EXPECT_EQ(control->Size, 8 - 2);
    EXPECT_EQ(control->DelayTime, 500);
    EXPECT_EQ(control->TransparentColorIndex, 7);

    const auto* image = std::get_if<TImageBlock>(&gif.GetBlockListRec(3)->Block);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->Address, imageAt);
    // The image runs from 36 to 57, which is 21 bytes, so the size is 20.
    EXPECT_EQ(image->Size, (textAt - imageAt) - 1);
    EXPECT_EQ(image->ImageLeftPosition, 1);
    EXPECT_EQ(image->LocalColorTable.Size(), 6u);
    EXPECT_EQ(image->LZWMinimumCodeSide, 2);

    const auto* text = std::get_if<TTextExtension>(&gif.GetBlockListRec(4)->Block);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->Address, textAt + 1);
    EXPECT_EQ(text->Size, 19 - 2);
    EXPECT_EQ(text->TextGridWidth, 16);
}

// The mixed file has global and local colour tables and a comment of 300 bytes. A sub-block's
// length is one byte, at most 255, so that comment needs more than one sub-block and the split has
// to survive the round trip.
TEST_F(GifAnalyzerTest, LoadAndSaveReproduceTheBytes)
{
    GifFixture mixed;
    mixed.Header(3, 2, 0xF1).ColorTable(12).Netscape(5).Comment(std::string(300, 'c')).PlainText("text");
    mixed.ControlExtension(0x05, 3, 1).Image(0, 1, 0x82).ControlExtension(0x04, 3, 0).Image(2, 1).Trailer();
    for (const GifFixture& fixture : {GifFixture::Animation(3), mixed}) {
        const auto source = fixture.WriteTo(folder / "source.gif");
        TAnimatedGifClass gif;
        gif.LoadData(Q(source));
        ASSERT_TRUE(gif.SaveData(Q(folder / "saved.gif")));
        // Both rounds save to the same name, so the second must fully replace the first file.
        EXPECT_EQ(ReadAll(folder / "saved.gif"), fixture.Bytes());
        EXPECT_EQ(gif.Stream(), fixture.Bytes());
    }
}

TEST_F(GifAnalyzerTest, SavingDropsWhatTheWalkSkipped)
{
    // An extension with a label of its own, a stray byte, and data after the trailer.
    GifFixture fixture;
    fixture.Header(1, 1, 0).Raw({0x21, 0x99}).Image(0, 0).Raw({0x07}).Trailer().Raw({0xAA, 0xBB});
    TAnimatedGifClass gif;
    gif.LoadBytes(fixture.Bytes());
    // The extension with label 0x99 leaves no record at all, while the stray 0x07 is listed as
    // "Unknown Extension". The walk ends at the trailer, so 0xAA and 0xBB are not listed.
    EXPECT_EQ(Captions(gif), (std::vector<std::string>{"Header", "ImageBlock(0)", "Unknown Extension", "Trailer"}));
    // Rebuilds the stream from the records; the unknown one contributes no bytes.
    ASSERT_TRUE(gif.EncodeNow());
    GifFixture expected;
    expected.Header(1, 1, 0).Image(0, 0).Trailer();
    EXPECT_EQ(gif.Stream(), expected.Bytes());
}

TEST_F(GifAnalyzerTest, FileCutInsideImageDataCountsTheImageWithoutTrailer)
{
    // The file ends with two data bytes, a zero-length sub-block and the trailer. Taking three
    // bytes off leaves the declared length of 2 with a single data byte behind it.
    std::vector<uint8_t> bytes = GifFixture::Animation(2).Bytes();
    // Cut in the middle of the second image's data sub-block.
    bytes.resize(bytes.size() - 3);
    TAnimatedGifClass gif;
    gif.LoadBytes(bytes);
    EXPECT_EQ(gif.ImageBlockCount(), 2);
    EXPECT_EQ(gif.Trailer(), 0);
    EXPECT_EQ(Captions(gif).back(), "ImageBlock(1)");
    const auto* image = std::get_if<TImageBlock>(&gif.GetBlockListRec(gif.BlockCount() - 1)->Block);
    ASSERT_NE(image, nullptr);
    // The sub-block still declares its two bytes; the zero-length end is made up.
    ASSERT_EQ(image->Blocks.size(), 2u);
    // Length keeps the declared value, whereas Present() holds just the bytes that were read.
    EXPECT_EQ(image->Blocks[0].Length, 2);
    EXPECT_EQ(image->Blocks[0].Data.Present().size(), 1u);
    EXPECT_EQ(image->Size, 13 - 1) << "the size counts only bytes that were there";

    // Writing it back pads the missing byte and closes the sub-blocks.
    ASSERT_TRUE(gif.EncodeNow());
    std::vector<uint8_t> expected = bytes;
    // The first zero fills the missing data byte and the second closes the sub-blocks. No trailer
    // is added, as none was read.
    expected.insert(expected.end(), {0x00, 0x00});
    EXPECT_EQ(gif.Stream(), expected);
}

// The first 13 bytes are taken as the header whatever they hold, and the walk starts after them.
// From there 0x2C opens an image, 0x3B is the trailer, and other bytes in these texts become
// unknown records until the ninth ends the walk.
TEST_F(GifAnalyzerTest, DataThatIsNoGifIsWalkedByteByByte)
{
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
        std::vector<std::string> captions;
        int32_t images;
        // Zero stands for a walk that met no trailer.
        uint8_t trailer;
    };
    const std::string unknown = "Unknown Extension";
    // The escapes sit in literals of their own because \x takes as many hex digits as follow, and
    // would swallow the A and B. In "ABabc" the A and B complete the header, a and b are listed,
    // and c, the last byte, is not; a semicolon in last place still gives a trailer. In the comma
    // case the comma and nine digits form the image descriptor, and the two zeros are the code
    // size and the closing sub-block.
    const std::vector<Case> cases = {
        {"text stops at the ninth stray byte",
         Text("Plain text, not a picture at all."),
         {"Header", unknown, unknown, unknown, unknown, unknown, unknown, unknown, unknown, unknown},
         0,
         0},
        {"a semicolon ends the walk with a trailer",
         Text("0123456789"
              "\x00"
              "ABab;cd"),
         {"Header", unknown, unknown, "Trailer"},
         0,
         0x3B},
        {"the last byte is read but not walked",
         Text("0123456789"
              "\x00"
              "ABabc"),
         {"Header", unknown, unknown},
         0,
         0},
        {"bit 7 of byte 10 reads a colour table first",
         Text("0123456789"
              "\x80"
              "AB"
              "\x2C\x2C\x2C\x2C\x2C\x2C"
              "xy;"),
         {"Header", unknown, unknown, "Trailer"},
         0,
         0x3B},
        {"commas count as image blocks",
         Text("0123456789"
              "\x00"
              "AB"
              ",123456789"
              "\x00"
              "\x00"
              "zz;"),
         {"Header", "ImageBlock(0)", unknown, unknown, "Trailer"},
         1,
         0x3B},
        {"a header cut short still gives a header", Text("GIF8"), {"Header"}, 0, 0},
    };
    for (const Case& c : cases) {
        TAnimatedGifClass gif;
        gif.LoadBytes(c.bytes);
        EXPECT_EQ(Captions(gif), c.captions) << c.name;
        EXPECT_EQ(gif.ImageBlockCount(), c.images) << c.name;
        EXPECT_EQ(gif.Trailer(), c.trailer) << c.name;
    }
}

TEST_F(GifAnalyzerTest, MissingOrEmptyFileLeavesTheAnalyserEmpty)
{
    const auto empty = GifFixture().WriteTo(folder / "empty.gif");
    // Covers an existing file of zero bytes, a path that does not exist and a path that is a
    // folder; each must load as nothing without throwing.
    for (const auto& path : {empty, folder / "missing.gif", folder.Path()}) {
        TAnimatedGifClass gif;
        gif.LoadData(Q(path));
        EXPECT_EQ(gif.BlockCount(), 0) << path;
        EXPECT_EQ(gif.ImageBlockCount(), 0) << path;
        // With no blocks the save has to fail before it creates the output file.
        EXPECT_FALSE(gif.SaveData(Q(folder / "out.gif"))) << path;
        EXPECT_FALSE(std::filesystem::exists(folder / "out.gif")) << "nothing to write, no file";
    }
}

// Both neighbours of the valid range, -1 and BlockCount(), give a null pointer, so callers can
// test the result instead of the index.
TEST_F(GifAnalyzerTest, BlockListAccessOutsideTheListGivesNone)
{
    TAnimatedGifClass gif;
    gif.LoadBytes(GifFixture::Animation(1).Bytes());
    EXPECT_EQ(gif.GetBlockListRec(-1), nullptr);
    EXPECT_EQ(gif.GetBlockListRec(gif.BlockCount()), nullptr);
    ASSERT_NE(gif.GetBlockListRec(gif.BlockCount() - 1), nullptr);
    EXPECT_EQ(gif.GetBlockListRec(gif.BlockCount() - 1)->Caption, QStringLiteral("Trailer"));
}

TEST_F(GifAnalyzerTest, LoadingASecondFileKeepsTheFirstFilesBlocksIntact)
{
    GifFixture first;
    first.Header(1, 1, 0).Comment("first file").Trailer();
    TAnimatedGifClass gif;
    gif.LoadBytes(first.Bytes());
    // This pointer is used again after the second load, so a load may neither free nor move
    // records that are already listed.
    const PItemRec comment = gif.GetBlockListRec(1);
    const QString before = gif.GetItemInfo(comment);

    gif.LoadBytes(GifFixture::Animation(2).Bytes());
    // The first file gives header, comment and trailer; the second adds header, application
    // extension, two pairs and trailer.
    EXPECT_EQ(gif.BlockCount(), 3 + 7) << "the list is not emptied by a load";
    EXPECT_EQ(gif.ImageBlockCount(), 2) << "the counts start again";
    EXPECT_EQ(gif.GetItemInfo(comment), before);
    EXPECT_TRUE(before.contains(QStringLiteral("Content: first file")));
}

TEST_F(GifAnalyzerTest, FailuresGoToTheLogQueueOnlyWhileOneIsSet)
{
    TAnimatedGifClass gif;
    gif.LoadBytes(GifFixture::Animation(1).Bytes());
    // The parent folder does not exist, so the file cannot be opened for writing.
    const QString unwritable = Q(folder / "no-such-folder" / "out.gif");

    wrenpost::TLogList log;
    SetGifAnalyzerLogList(&log);
    EXPECT_FALSE(gif.SaveData(unwritable));
    // The analyser keeps a pointer to a local object, so it is cleared before the assertions below
    // can leave the test.
    SetGifAnalyzerLogList(nullptr);
    // Takes the lines out of the queue, which lets the last check show that the second failure
    // added nothing.
    const std::vector<std::string> lines = log.TakeAll();
    ASSERT_EQ(lines.size(), 1u);
    // rfind with position 0 tests for a prefix; the rest of the message is left open.
    EXPECT_EQ(lines[0].rfind("TAnimatedGifClass.SaveData: ", 0), 0u) << lines[0];

    EXPECT_FALSE(gif.SaveData(unwritable));
    EXPECT_TRUE(log.Empty());
}

} // namespace
