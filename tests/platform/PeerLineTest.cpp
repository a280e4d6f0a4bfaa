/*
 * Checks the parser that turns one line of text into a peer message of three numbers.
 * ParsePeerLine returns the message, or nothing together with a reason, and the two tables cover
 * these outcomes in turn.
 */
#include "PeerLine.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::ParsePeerLine;

struct TGoodLine
{
    const char* Line;
    uint32_t Msg;
    uint64_t WParam;
    uint64_t LParam;
};

TEST(PeerLine, ReadsDecimalAndHexNumbers)
{
    // Fields may be split by tabs or several blanks, and a trailing carriage return is ignored.
    // The first number has 32 bits and the other two 64, so the largest values of each are
    // included.
    const TGoodLine cases[] = {
        {"1087 0 0", 1087, 0, 0},
        {"0x43F 0x0 0", 0x43F, 0, 0},
        {"0X441 999 0", 0x441, 999, 0},
        {"1092 0x0007000a 2", 1092, 0x0007000A, 2},
        {"1089 4294967295 0", 1089, 4294967295u, 0},
        {"4294967295 18446744073709551615 0xFFFFFFFFFFFFFFFF", 4294967295u, UINT64_MAX, UINT64_MAX},
        {"1087 0 0\r", 1087, 0, 0},
        {"  1087\t1  2 ", 1087, 1, 2},
    };
    for (const TGoodLine& c : cases) {
        std::string reason;
        const auto message = ParsePeerLine(c.Line, reason);
        ASSERT_TRUE(message) << c.Line << ": " << reason;
        EXPECT_EQ(message->Msg, c.Msg) << c.Line;
        EXPECT_EQ(message->WParam, c.WParam) << c.Line;
        EXPECT_EQ(message->LParam, c.LParam) << c.Line;
    }
}

TEST(PeerLine, RefusesMalformedLinesWithAShortReason)
{
    const std::string longField(500, '9');
    // 4294967296 and 18446744073709551616 are one past what 32 and 64 bits hold. The last line is
    // built with its length, 9, because a plain literal would end at the zero byte.
    const std::string cases[] = {
        "",
        "1087",
        "1087 0",
        "1087 0 0 0",
        "abc 0 0",
        "-1 0 0",
        "+1 0 0",
        "1087 0x 0",
        "1087 0xg 0",
        "1087 1.5 0",
        "4294967296 0 0",
        "1087 18446744073709551616 0",
        "1087 0 0x10000000000000000",
        "1087,0,0",
        "1087 0 " + longField,
        std::string("1087 0\0 0", 9),
    };
    for (const std::string& line : cases) {
        std::string reason;
        EXPECT_FALSE(ParsePeerLine(line, reason)) << line;
        EXPECT_FALSE(reason.empty()) << line;
        EXPECT_LT(reason.size(), 90u) << "the reason quotes only a short excerpt";
        // The bad input may hold control bytes, such as the zero byte above, and these must not
        // reach the reason.
        for (const char c : reason)
            EXPECT_TRUE(c >= 0x20 && c < 0x7F) << "unprintable byte in the reason for " << line;
    }
}

} // namespace
