// Text through the system code page, with the system set to Japanese (932) as the users' are.
#include "platform/CodePage.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <optional>
#include <string>

namespace {

using platform::TCodePage;

// Japanese text with characters only code page 932 has beyond Shift_JIS (～ as 81 60, ①).
const std::string Japanese = "緊急地震速報（警報）東京都２３区 震度５弱～ ｱｲｳ ①";
const std::string JapaneseIn932 = "\x8B\xD9\x8B\x7D\x92\x6E\x90\x6B\x91\xAC\x95\xF1\x81\x69\x8C\x78\x95\xF1\x81\x6A"
                                  "\x93\x8C\x8B\x9E\x93\x73\x82\x51\x82\x52\x8B\xE6\x20\x90\x6B\x93\x78\x82\x54\x8E"
                                  "\xE3\x81\x60\x20\xB1\xB2\xB3\x20\x87\x40";

TEST(Win32CodePage, SystemCodePageIs932)
{
    // scripts/test-windows runs these tests with the Japanese locale.
    ASSERT_EQ(GetACP(), 932u);
    EXPECT_EQ(platform::AnsiCodePage(), "CP932");
}

TEST(Win32CodePage, JapaneseTextRoundTripsThroughTheSystemCodePage)
{
    const TCodePage ansi(platform::AnsiCodePage());
    const std::optional<std::string> bytes = ansi.Encode(Japanese);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, JapaneseIn932);
    EXPECT_EQ(ansi.Decode(JapaneseIn932), Japanese);
    EXPECT_EQ(ansi.Encode(""), "");
}

TEST(Win32CodePage, TextItCannotHoldIsReportedNotChanged)
{
    const TCodePage ansi(platform::AnsiCodePage());
    // Hangul, an emoji, an accented letter that a best fit would turn into "e", the euro sign,
    // and a text that is only partly Japanese.
    for (const char* text : {"한국어", "😀", "café", "€", "東京 한"})
        EXPECT_EQ(ansi.Encode(text), std::nullopt) << text;
    EXPECT_EQ(ansi.Encode("\xFF not UTF-8"), std::nullopt);
}

TEST(Win32CodePage, BytesTheCodePageDoesNotHoldBecomeReplacementCharacters)
{
    const TCodePage ansi(platform::AnsiCodePage());
    // A lead byte with nothing after it, and one followed by a byte that cannot trail it.
    EXPECT_EQ(ansi.Decode("\x93\x8C\x93"), "東\xEF\xBF\xBD");
    EXPECT_EQ(ansi.Decode("\x93\x8C\x81\x20"
                          "a"),
              "東\xEF\xBF\xBD a");
}

TEST(Win32CodePage, NamedCodePagesAndUnknownNames)
{
    EXPECT_EQ(TCodePage("cp932").Encode("東京"), "\x93\x8C\x8B\x9E");
    EXPECT_EQ(TCodePage("CP1252").Encode("café"), "caf\xE9");
    EXPECT_EQ(TCodePage("CP1252").Encode("東京"), std::nullopt);
    // Unknown names hold ASCII only.
    for (const char* name : {"", "Shift_JIS", "CP", "CP0", "CP99999", "CP932x"}) {
        EXPECT_EQ(TCodePage(name).Encode("plain"), "plain") << name;
        EXPECT_EQ(TCodePage(name).Encode("東京"), std::nullopt) << name;
        EXPECT_EQ(TCodePage(name).Decode("a\x93"), "a\xEF\xBF\xBD") << name;
    }
}

} // namespace
