/*
 * Pins down the text GetItemInfo builds for each kind of GIF block, compared character by
 * character with its labels and CRLF line ends. The fixture loads one small GIF from memory, and
 * most tests look up one of its blocks by index. Where a flag or table size changes the text, a
 * test builds a further small file around the packed byte in question. The expected addresses
 * follow from the block lengths in SetUp, so a change there moves the numbers in later blocks.
 */
#include "GifFixture.h"
#include "demo/GifAnalyzeClassUnit.h"

#include <gtest/gtest.h>

#include <string>

using namespace quillbench;

namespace {

// Header with a 4-colour table, NETSCAPE2.0, control extension, image with a 4-colour local
// table, comment, plain text, trailer: one of each block the analyser describes.
class GifInfoTextTest : public ::testing::Test
{
protected:
    // Block offsets in this file: header 0, application extension 25, control extension 44, image
    // 52, comment 79, plain text 88. A wrong block count fails in SetUp, and gtest then skips the
    // test body, so Info never gets an index outside the list.
    void SetUp() override
    {
        GifFixture fixture;
        fixture.Header(2, 1, 0xF1).ColorTable(12).Netscape(0).ControlExtension(0x1D, 10, 3).Image(1, 0, 0x81);
        fixture.Comment("Hello").PlainText("Hi").Trailer();
        gif.LoadBytes(fixture.Bytes());
        ASSERT_EQ(gif.BlockCount(), 7);
    }

    std::string Info(int32_t index) const { return gif.GetItemInfo(gif.GetBlockListRec(index)).toStdString(); }

    TAnimatedGifClass gif;
};

// 0xF1 is 1111 0001 in binary: bit 7 announces the table, the next three bits hold 7 and print as
// 8, the sort bit is clear, and the low three bits hold 1 and print as 2. That 2 is an exponent:
// 2^2 colours of 3 bytes make the 12 bytes listed, with a dash after each colour.
TEST_F(GifInfoTextTest, Header)
{
    EXPECT_EQ(Info(0), "Signature: GIF\r\nVersion: 89a\r\nLogical Screen Width: 2\r\nLogical Screen Height: 1\r\n"
                       "TheBits: 0xF1\r\nGlobal Color Table Flag: True\r\nColor Resolution: 8\r\nSort Flag: False\r\n"
                       "Size of Global Color Table: 2\r\nBackground Color Index: 0\r\nPixel Aspect Ratio: 0\r\n"
                       "Color Table Size: 12\r\n"
                       "0x000x010x02-0x030x040x05-0x060x070x08-0x090x0A0x0B-");
}

// The width of 300 does not fit one byte, so both bytes of the field must be read. In 0x08 just
// the sort bit is set, and the stored zeros print as 1 for resolution and table size.
TEST_F(GifInfoTextTest, HeaderWithoutColourTableEndsAfterTheSizeLine)
{
    TAnimatedGifClass plain;
    plain.LoadBytes(GifFixture().Header(300, 200, 0x08, "GIF87a").Trailer().Bytes());
    const std::string info = plain.GetItemInfo(plain.GetBlockListRec(0)).toStdString();
    EXPECT_NE(info.find("Version: 87a\r\n"), std::string::npos);
    EXPECT_NE(info.find("Logical Screen Width: 300\r\nLogical Screen Height: 200\r\n"), std::string::npos);
    const std::string tail = "Global Color Table Flag: False\r\nColor Resolution: 1\r\nSort Flag: True\r\n"
                             "Size of Global Color Table: 1\r\nBackground Color Index: 0\r\n"
                             "Pixel Aspect Ratio: 0\r\nColor Table Size: 0\r\n";
    // Keeps the unsigned subtraction below from wrapping when the text is too short.
    ASSERT_GE(info.size(), tail.size());
    EXPECT_EQ(info.substr(info.size() - tail.size()), tail);
}

// The block takes 19 bytes from offset 25 (0x19), and the size leaves out one, giving 0x12.
// Sub-block content is shown as hex here, and the closing zero-length sub-block gets its own two
// lines.
TEST_F(GifInfoTextTest, ApplicationExtension)
{
    EXPECT_EQ(Info(1), "Application Extension Address: 0x00000019\r\nApplication Extension Size: 0x00000012\r\n"
                       "ExtensionIntroducer: 0x21\r\nExtensionLabel: 0xFF\r\nBlockSize: 0x0B\r\n"
                       "ApplicationIdentifier: NETSCAPE\r\nApplicationAuthenticationCode: 2.0\r\n"
                       "Block(0) Size: 3\r\nBlock(0) Content: 0x01 0x00 0x00\r\n"
                       "Block(1) Size: 0\r\nBlock(1) Content: \r\n");
}

// The last line carries no line end. The size is 6 because two of the 8 bytes are left out.
TEST_F(GifInfoTextTest, GraphicControlExtension)
{
    EXPECT_EQ(Info(2), "Control Extension Address: 0x0000002C\r\nControl Extension Size: 0x00000006\r\n"
                       "Control Extension Index: 0\r\nExtension Introducer: 0x21\r\nGraphic Control Label: 0xF9\r\n"
                       "Block Size: 4\r\nDisposal Mothod: 7\r\nUser Input Flag: False\r\n"
                       "Transparent Color Flag: True\r\nDelay Time: 10\r\nTransparent Color Index: 3\r\n"
                       "Block Terminator: 0");
}

// Bits 2 to 4 hold the disposal method, bit 1 the user input flag and bit 0 the transparency flag.
// So 0x1C gives 7 with both flags clear, and 0x03 gives 0 with both set.
TEST_F(GifInfoTextTest, DisposalMethodAndFlagsComeFromThePackedField)
{
    const struct
    {
        uint8_t packed;
        const char* expected;
    } cases[] = {
        {0x1C, "Disposal Mothod: 7\r\nUser Input Flag: False\r\nTransparent Color Flag: False\r\n"},
        {0x04, "Disposal Mothod: 1\r\nUser Input Flag: False\r\nTransparent Color Flag: False\r\n"},
        {0x03, "Disposal Mothod: 0\r\nUser Input Flag: True\r\nTransparent Color Flag: True\r\n"},
    };
    for (const auto& c : cases) {
        TAnimatedGifClass one;
        one.LoadBytes(GifFixture().Header(1, 1, 0).ControlExtension(c.packed, 0, 0).Trailer().Bytes());
        // The cast prints the packed byte as a number; a uint8_t would come out as a character.
        EXPECT_NE(one.GetItemInfo(one.GetBlockListRec(1)).toStdString().find(c.expected), std::string::npos)
            << int(c.packed);
    }
}

// The block takes 27 bytes, so the size is 26 (0x1A). The closing zero-length sub-block is not
// counted here, which leaves one data block of 2 bytes.
TEST_F(GifInfoTextTest, ImageBlock)
{
    EXPECT_EQ(Info(3), "Image Block Address: 0x00000034\r\nImage Block Size: 0x0000001A\r\nImage Block Index: 0\r\n"
                       "Image Separator: 0x2C\r\nImage Left Position: 1\r\nImage Top Position: 0\r\n"
                       "Image Width: 1\r\nImage Height: 1\r\nLocal Color Table Flag: True\r\nInterlace Flag: False\r\n"
                       "Sort Flag: False\r\nSize Of Local Color Table: 2\r\nColor Table Size(real): 12\r\n"
                       "LZW Minimum Code Side: 2\r\nLocal color table\r\n"
                       "0x010x020x03 0x040x050x06 0x070x080x09 0x0A0x0B0x0C\r\n"
                       "Data Block Count: 1\r\nData Length: 2");
}

// Without bit 7 the heading is missing too, as 0x40 shows. 0x80 gives 2 colours on one line, and
// 0x82 gives 2^3 = 8 colours on two.
TEST_F(GifInfoTextTest, LocalColourTableRunsFourColoursToALine)
{
    const struct
    {
        uint8_t packed;
        const char* table;
    } cases[] = {
        {0x00, ""},
        {0x40, ""},
        {0x80, "Local color table\r\n0x010x020x03 0x040x050x06\r\n"},
        {0x82, "Local color table\r\n0x010x020x03 0x040x050x06 0x070x080x09 0x0A0x0B0x0C\r\n"
               "0x0D0x0E0x0F 0x100x110x12 0x130x140x15 0x160x170x18\r\n"},
    };
    for (const auto& c : cases) {
        TAnimatedGifClass one;
        one.LoadBytes(GifFixture().Header(1, 1, 0).Image(0, 0, c.packed).Trailer().Bytes());
        const std::string info = one.GetItemInfo(one.GetBlockListRec(1)).toStdString();
        const std::string before = "LZW Minimum Code Side: 2\r\n";
        // Cuts out what stands between the code size line and the data block count, which is where
        // the table goes.
        const size_t from = info.find(before) + before.size();
        const size_t to = info.find("Data Block Count: ");
        ASSERT_NE(to, std::string::npos);
        EXPECT_EQ(info.substr(from, to - from), c.table) << int(c.packed);
    }
}

// The address is that of the label, 79 + 1 = 0x50. Content appears as plain characters, unlike the
// hex of the application extension.
TEST_F(GifInfoTextTest, CommentExtension)
{
    EXPECT_EQ(Info(4), "Comment Extension Address: 0x00000050\r\nComment Extension Size: 0x00000007\r\n"
                       "Extension Introducer: 0x21\r\nComment Label: 0xFE\r\n"
                       "Block(0) Size: 5\r\nBlock(0) Content: Hello\r\nBlock(1) Size: 0\r\nBlock(1) Content: \r\n");
}

// The block starts at 88, so its label is at 0x59, and 19 - 2 bytes give the size 0x11. The 0x0C
// counts the fixed fields before the text sub-blocks.
TEST_F(GifInfoTextTest, PlainTextExtension)
{
    EXPECT_EQ(Info(5), "Text Extension Address: 0x00000059\r\nText Extension Size: 0x00000011\r\n"
                       "Extension Introducer: 0x21\r\nPlain Text Label: 0x01\r\nBlockSize: 0x0C\r\n"
                       "Text Grid Left Position: 0\r\nText Grid Top Position: 0\r\nText Grid Width: 16\r\n"
                       "Text Grid Height: 8\r\nCharacter Cell Width: 8\r\nCharacterCellHeight: 8\r\n"
                       "Text Foreground Color Index1\r\nText Background Color Index: 0\r\n"
                       "Block(0) Size: 2\r\nBlock(0) Content: Hi\r\nBlock(1) Size: 0\r\nBlock(1) Content: \r\n");
}

// A trailer record holds no block data to describe, and a null record yields an empty text instead
// of a crash.
TEST_F(GifInfoTextTest, TrailerAndUnknownBytesHaveNoText)
{
    EXPECT_EQ(Info(6), "");
    EXPECT_TRUE(gif.GetUnknownExtension().isEmpty());
    EXPECT_TRUE(gif.GetHeaderInfo(nullptr).isEmpty());
    EXPECT_TRUE(gif.GetItemInfo(nullptr).isEmpty());
}

} // namespace
