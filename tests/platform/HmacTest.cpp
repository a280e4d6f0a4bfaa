// HMAC-SHA256 against the published test vectors of RFC 4231, on POSIX and, built into the Win32
// tests, under Wine.
#include "platform/Hmac.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

using platform::ConstantTimeEqual;
using platform::HmacSha256;

namespace {

// Writes the high four bits of each byte first, so 0xb0 becomes "b0" and the 32 bytes of a tag
// become 64 lowercase digits, the form the expected tags have.
std::string Hex(const platform::THmacSha256& tag)
{
    static constexpr char Digits[] = "0123456789abcdef";
    std::string text;
    for (const unsigned char byte : tag) {
        text.push_back(Digits[byte >> 4]);
        text.push_back(Digits[byte & 0x0F]);
    }
    return text;
}

// Key and Data are std::string because they may hold arbitrary bytes and carry their own length.
// Name also ends up in the test's name, so it must be unique and made of letters, digits or
// underscores.
struct TVector
{
    const char* Name;
    std::string Key;
    std::string Data;
    const char* Tag;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of TVector.
// Without it a failure would dump the raw bytes of the struct.
void PrintTo(const TVector& vector, std::ostream* out)
{
    *out << vector.Name;
}

class HmacVectorTest : public ::testing::TestWithParam<TVector>
{
};

TEST_P(HmacVectorTest, MatchesThePublishedTag)
{
    EXPECT_EQ(Hex(HmacSha256(GetParam().Key, GetParam().Data)), GetParam().Tag);
}

// The last argument names each instance after its vector, so a failure reads Case6 rather than an
// index. The 131-byte key of Case6 exceeds the 64-byte block of SHA-256.
INSTANTIATE_TEST_SUITE_P(Rfc4231, HmacVectorTest,
                         ::testing::Values(TVector{"Case1", std::string(20, '\x0b'), "Hi There",
                                                   "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
                                           TVector{"Case2", "Jefe", "what do ya want for nothing?",
                                                   "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
                                           TVector{"Case3", std::string(20, '\xaa'), std::string(50, '\xdd'),
                                                   "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
                                           // A key longer than the hash's block is hashed first.
                                           TVector{"Case6", std::string(131, '\xaa'),
                                                   "Test Using Larger Than Block-Size Key - Hash Key First",
                                                   "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"}),
                         [](const ::testing::TestParamInfo<TVector>& info) { return std::string(info.param.Name); });

// Where the message is split must not matter, nor may an empty part change the tag. Dropping the
// final "?" or changing one letter of the key must.
TEST(HmacTest, PartsGiveTheTagOfTheJoinedMessage)
{
    const std::string key = "Jefe";
    const auto joined = HmacSha256(key, "what do ya want for nothing?");
    EXPECT_EQ(HmacSha256(key, {"what do ya", "", " want for nothing?"}), joined);
    EXPECT_EQ(HmacSha256(key, {"w", "hat do ya want for nothing", "?"}), joined);
    EXPECT_NE(HmacSha256(key, {"what do ya want for nothing"}), joined);
    EXPECT_NE(HmacSha256("Jeff", "what do ya want for nothing?"), joined);
}

TEST(HmacTest, ConstantTimeEqualTellsEveryDifference)
{
    const auto tag = HmacSha256("Jefe", "what do ya want for nothing?");
    EXPECT_TRUE(ConstantTimeEqual(tag, tag));
    // Flipping one bit in each position in turn shows that no byte is left out of the comparison,
    // neither the first nor the last.
    for (std::size_t i = 0; i < tag.size(); ++i) {
        auto changed = tag;
        changed[i] ^= 0x80;
        EXPECT_FALSE(ConstantTimeEqual(tag, changed)) << "byte " << i;
    }
    // A matching prefix is not enough: 31 equal bytes against 32 differ by length. Two empty spans
    // are equal.
    EXPECT_FALSE(ConstantTimeEqual(tag, std::span<const unsigned char>(tag.data(), tag.size() - 1)));
    EXPECT_TRUE(ConstantTimeEqual(std::span<const unsigned char>(), std::span<const unsigned char>()));
}

} // namespace
