// The bridge link's payloads and key text: round trips, and every wrong shape refused.
#include "quake/link/BridgePayload.h"
#include "quake/link/BridgeKey.h"
#include "quake/link/PeerMessages.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace tremlark;

namespace {

TEST(BridgePayloadTest, PictureRoundTripsAndItsByteLayoutIsPinned)
{
    const TBridgePicture picture{"3", std::string("\x89PNG\r\n\x1a\n\0\0", 10)};
    const std::string bytes = EncodePicturePayload(picture);
    // Two length bytes, highest first, then the image number, then the PNG up to the end. The
    // literal is split because \x013 would be read as one escape, and the length 3 keeps the
    // leading zero byte.
    EXPECT_EQ(bytes, std::string("\0\x01"
                                 "3",
                                 3) +
                         picture.Png);
    const auto back = DecodePicturePayload(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->ImageNumber, "3");
    EXPECT_EQ(back->Png, picture.Png);

    // A zero length with nothing after it is still a picture, both parts empty.
    const auto empty = DecodePicturePayload(std::string("\0\0", 2));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->ImageNumber, "");
    EXPECT_EQ(empty->Png, "");

    // Two length bytes reach 65535; 65536 would be cut to 0, so the encoder throws.
    EXPECT_THROW(EncodePicturePayload({std::string(65536, '1'), ""}), std::invalid_argument);
}

TEST(BridgePayloadTest, PictureOfAWrongShapeIsRefused)
{
    // In turn: no length field, half of one, a length of 2 with one byte behind it, and 65535 with
    // five.
    for (const std::string& bad : {std::string(), std::string("\0", 1),
                                   std::string("\0\x02"
                                               "1",
                                               3),
                                   std::string("\xff\xff"
                                               "12345",
                                               7)})
        EXPECT_FALSE(DecodePicturePayload(bad)) << testing::PrintToString(bad);
}

TEST(BridgePayloadTest, PeerMessageKeepsEveryBitOfItsParameters)
{
    // Both parameters have the top bit set, so a cut to 32 bits on the way would show.
    const platform::TPeerMessage message{peer_message::Conditions, 0xFEDCBA9876543210ULL, 0xFFFFFFFFFFFFFFFFULL};
    const std::string bytes = EncodePeerPayload(message);
    ASSERT_EQ(bytes.size(), 20u);
    EXPECT_EQ(bytes.substr(0, 4), std::string("\0\0\x04\x44", 4));
    EXPECT_EQ(bytes.substr(4, 8), "\xFE\xDC\xBA\x98\x76\x54\x32\x10");
    const auto back = DecodePeerPayload(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Msg, message.Msg);
    EXPECT_EQ(back->WParam, message.WParam);
    EXPECT_EQ(back->LParam, message.LParam);
    // The size must be exactly 4 + 8 + 8 = 20, so 19 and 21 bytes are refused.
    EXPECT_FALSE(DecodePeerPayload(bytes.substr(0, 19)));
    EXPECT_FALSE(DecodePeerPayload(bytes + "x"));
}

TEST(BridgePayloadTest, AckAndChallengeHaveTheirExactSizes)
{
    EXPECT_EQ(EncodeAckPayload(0x0102030405060708ULL), "\x01\x02\x03\x04\x05\x06\x07\x08");
    // Too big for 32 bits, so the upper half of the number is tested as well.
    EXPECT_EQ(DecodeAckPayload(EncodeAckPayload(1723456789012000ULL)), 1723456789012000ULL);
    EXPECT_FALSE(DecodeAckPayload("1234567"));
    EXPECT_FALSE(DecodeAckPayload("123456789"));
    EXPECT_EQ(DecodeChallengePayload("0123456789abcdef"), "0123456789abcdef");
    EXPECT_FALSE(DecodeChallengePayload("0123456789abcde"));
    EXPECT_FALSE(DecodeChallengePayload("0123456789abcdef0"));
}

TEST(BridgeKeyTest, SixtyFourHexDigitsMakeTheKey)
{
    const std::string hex = "00112233445566778899aabbccddeeffFFEEDDCCBBAA99887766554433221100";
    const auto key = BridgeKeyFromHex(hex);
    ASSERT_TRUE(key);
    ASSERT_EQ(key->size(), 32u);
    EXPECT_EQ(static_cast<unsigned char>((*key)[0]), 0x00);
    EXPECT_EQ(static_cast<unsigned char>((*key)[15]), 0xFF);
    EXPECT_EQ(static_cast<unsigned char>((*key)[31]), 0x00);
    // Digits are read in either case and written in lower case.
    EXPECT_EQ(BridgeKeyToHex(*key), "00112233445566778899aabbccddeeffffeeddccbbaa99887766554433221100");
    // A line as typed or piped in.
    EXPECT_EQ(BridgeKeyFromHex(" " + hex + "\r\n"), key);
}

TEST(BridgeKeyTest, AnythingElseIsRefused)
{
    const std::string hex(64, 'a');
    // Whitespace is accepted around the digits but not among them. The 0x case is 64 characters
    // long, so it fails on the x and not on its length.
    for (const std::string& bad :
         {std::string(), hex.substr(1), hex + "a", hex.substr(0, 63) + "g", hex.substr(0, 32) + " " + hex.substr(32),
          "0x" + hex.substr(2), hex.substr(0, 63) + std::string("\0", 1)})
        EXPECT_FALSE(BridgeKeyFromHex(bad)) << testing::PrintToString(bad);
}

} // namespace
