// The bridge link's frames: their bytes as pinned, the reader fed in pieces, and every check
// failing on a table of damaged frames.
#include "quake/link/BridgeFrame.h"
#include "platform/Hmac.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace tremlark;

namespace {

const std::string Key(32, '\x5a');
const std::string Nonce = "0123456789abcdef";

// Reads `size` bytes, highest first, so the length field 00 00 00 19 gives 25. The cast is needed
// because char may be signed: a byte of 0x80 or more would then be sign-extended and fill the
// higher bits with ones.
std::uint64_t BigEndianAt(const std::string& bytes, std::size_t offset, std::size_t size)
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i)
        value = (value << 8) | static_cast<unsigned char>(bytes[offset + i]);
    return value;
}

TBridgeFrame Frame(TBridgeFrameType type, std::uint64_t sequence, std::uint64_t id, std::string payload)
{
    return TBridgeFrame{type, sequence, id, std::move(payload)};
}

void ExpectSame(const TBridgeFrame& got, const TBridgeFrame& sent)
{
    EXPECT_EQ(got.Type, sent.Type);
    EXPECT_EQ(got.Sequence, sent.Sequence);
    EXPECT_EQ(got.MessageId, sent.MessageId);
    EXPECT_EQ(got.Payload, sent.Payload);
}

// Pins the layout by offset: magic at 0, type at 4, sequence at 5, message ID at 13, payload
// length at 21, payload at 25, then a 32-byte tag. The offsets are written out instead of taken
// from the codec's constants, so a changed constant cannot move the expectation along with it.
TEST(BridgeFrameTest, BytesAreLaidOutAsPinned)
{
    const std::string payload = "37,01,2024/01/01 00:00:00";
    const std::string bytes =
        EncodeBridgeFrame(Frame(TBridgeFrameType::Record, 0x0102030405060708ULL, 0x1112131415161718ULL, payload), Key,
                          bridge_link::FromBridge, Nonce);
    ASSERT_EQ(bytes.size(), 25 + payload.size() + 32);
    EXPECT_EQ(bytes.substr(0, 4), "SBL1");
    EXPECT_EQ(bytes[4], 2);
    EXPECT_EQ(BigEndianAt(bytes, 5, 8), 0x0102030405060708ULL);
    EXPECT_EQ(BigEndianAt(bytes, 13, 8), 0x1112131415161718ULL);
    EXPECT_EQ(BigEndianAt(bytes, 21, 4), payload.size());
    EXPECT_EQ(bytes.substr(25, payload.size()), payload);
    // The tag covers the direction, the nonce and everything before it, joined.
    const auto tag = platform::HmacSha256(Key, "B" + Nonce + bytes.substr(0, 25 + payload.size()));
    EXPECT_EQ(bytes.substr(25 + payload.size()), std::string(reinterpret_cast<const char*>(tag.data()), tag.size()));
}

TEST(BridgeFrameTest, ReaderGivesBackWhatTheWriterSentWhateverThePieces)
{
    TBridgeFrameWriter writer(Key, bridge_link::FromBridge, Nonce);
    // The picture's literal is split after \x01 because a hex escape takes in the hex digits that
    // follow, and \x011 would be one character. The explicit length 8 keeps the zero bytes, at
    // which a plain C string would end. The last payload is empty, so its tag follows the header
    // directly.
    const std::vector<TBridgeFrame> sent = {
        Frame(TBridgeFrameType::Picture, 1, 1000,
              std::string("\0\x01"
                          "1PNG\0\xff",
                          8)),
        Frame(TBridgeFrameType::Record, 2, 1001, "37,01,\xe6\x9d\xb1\xe4\xba\xac"),
        Frame(TBridgeFrameType::PeerMessage, 3, 1002, std::string(20, '\x07')),
        Frame(TBridgeFrameType::Record, 4, 1003, ""),
    };
    std::string stream;
    for (const TBridgeFrame& frame : sent)
        stream += writer.Write(frame.Type, frame.MessageId, frame.Payload);
    EXPECT_EQ(writer.NextSequence(), 5u);

    // The stream is 268 bytes: four times 57 for header and tag, plus payloads of 8, 12, 20 and 0.
    // Pieces of 7 cut across fields and leave a last piece of 2, a first piece of 25 ends exactly
    // with the header, and the whole stream makes one Feed yield four frames.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{25}, stream.size()}) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        TBridgeFrameReader reader(Key, bridge_link::FromBridge, Nonce);
        std::vector<TBridgeFrame> got;
        for (std::size_t at = 0; at < stream.size(); at += piece) {
            reader.Feed(std::string_view(stream).substr(at, piece));
            // One piece may complete several frames, so Next is called until it asks for more. The
            // ASSERT inside also ends the loop on an error: a failed reader goes on returning its
            // error instead of NeedsMore.
            for (auto result = reader.Next(); !result.NeedsMore(); result = reader.Next()) {
                ASSERT_EQ(result.Error, TBridgeFrameError::None) << BridgeFrameErrorText(result.Error);
                got.push_back(*result.Frame);
            }
        }
        ASSERT_EQ(got.size(), sent.size());
        for (std::size_t i = 0; i < sent.size(); ++i)
            ExpectSame(got[i], sent[i]);
        EXPECT_EQ(reader.Buffered(), 0u);
    }
}

TEST(BridgeFrameTest, TheChallengeIsReadUnderTheZeroNonceAndWhatFollowsUnderItsOwn)
{
    TBridgeFrameWriter engine(Key, bridge_link::FromEngine, bridge_link::ZeroNonce);
    std::string stream = engine.Write(TBridgeFrameType::Challenge, 0, Nonce);
    engine.SetNonce(Nonce);
    stream += engine.Write(TBridgeFrameType::Ack, 0, std::string(8, '\x01'));

    TBridgeFrameReader bridge(Key, bridge_link::FromEngine, bridge_link::ZeroNonce);
    // Both frames are in the buffer before the nonce changes, so the reader has to check a tag in
    // Next, with the nonce held at that moment, and not in Feed.
    bridge.Feed(stream);
    const TBridgeReadResult challenge = bridge.Next();
    ASSERT_TRUE(challenge.Frame);
    EXPECT_EQ(challenge.Frame->Type, TBridgeFrameType::Challenge);
    EXPECT_EQ(challenge.Frame->Sequence, 1u);
    EXPECT_EQ(challenge.Frame->Payload, Nonce);
    // Must come between the two calls of Next. The Ack was tagged under the new nonce, so under
    // the zero nonce it would fail as BadTag, and a failure lasts. The switch does not reset the
    // sequence: the Ack is number 2.
    bridge.SetNonce(challenge.Frame->Payload);
    const TBridgeReadResult ack = bridge.Next();
    ASSERT_TRUE(ack.Frame) << BridgeFrameErrorText(ack.Error);
    EXPECT_EQ(ack.Frame->Type, TBridgeFrameType::Ack);
    EXPECT_EQ(ack.Frame->Sequence, 2u);
    EXPECT_TRUE(bridge.Next().NeedsMore());
}

TEST(BridgeFrameTest, PayloadsUpToTheBoundPassAndLongerAreNotWritten)
{
    const std::string largest(bridge_link::MaxPayload, 'x');
    TBridgeFrameWriter writer(Key, bridge_link::FromBridge, Nonce);
    TBridgeFrameReader reader(Key, bridge_link::FromBridge, Nonce);
    reader.Feed(writer.Write(TBridgeFrameType::Picture, 7, largest));
    const TBridgeReadResult result = reader.Next();
    ASSERT_TRUE(result.Frame) << BridgeFrameErrorText(result.Error);
    EXPECT_EQ(result.Frame->Payload.size(), largest.size());

    // The bound is inclusive: MaxPayload bytes passed above, and one byte more throws in the
    // writer.
    EXPECT_THROW(writer.Write(TBridgeFrameType::Picture, 8, largest + "x"), std::invalid_argument);
    EXPECT_THROW(EncodeBridgeFrame(Frame(TBridgeFrameType::Record, 1, 1, "r"), Key, 'B', "short"),
                 std::invalid_argument);
    EXPECT_THROW(TBridgeFrameReader(Key, 'B', "short"), std::invalid_argument);
}

// One damaged stream: what is fed (after two good frames, where the case says so) and the check
// that must fail. Every case feeds whole frames, so NeedsMore would be a failure too.
struct TDamage
{
    const char* Name;
    std::function<std::string()> Stream;
    TBridgeFrameError Expected;
};

// Tags whatever it is given correctly, through EncodeBridgeFrame and not the writer, which numbers
// its frames itself. Sequence 0 or type 6 can so carry a matching tag and get past the tag check
// to the one the case is meant for. With the defaults, sequence 1 gives ID 501 and "payload 1".
std::string Good(std::uint64_t sequence, TBridgeFrameType type = TBridgeFrameType::Record, std::string key = Key,
                 char direction = bridge_link::FromBridge, std::string nonce = Nonce)
{
    return EncodeBridgeFrame(Frame(type, sequence, 500 + sequence, "payload " + std::to_string(sequence)), key,
                             direction, nonce);
}

// Flips the lowest bit and leaves the tag as it was. at() throws on an offset outside the frame,
// so a wrong offset cannot pass unnoticed.
std::string Flipped(std::string bytes, std::size_t offset)
{
    bytes.at(offset) = static_cast<char>(bytes.at(offset) ^ 0x01);
    return bytes;
}

// Overwrites the length at offsets 21 to 24, highest byte first, by shifts of 24, 16, 8 and 0.
// Neither payload nor tag is adjusted.
std::string WithLength(std::string bytes, std::uint32_t length)
{
    for (int i = 0; i < 4; ++i)
        bytes[21 + i] = static_cast<char>((length >> (8 * (3 - i))) & 0xFF);
    return bytes;
}

void PrintTo(const TDamage& damage, std::ostream* out)
{
    *out << damage.Name;
}

class BridgeFrameDamageTest : public ::testing::TestWithParam<TDamage>
{
};

TEST_P(BridgeFrameDamageTest, FailsTheRightCheckAndStaysFailed)
{
    TBridgeFrameReader reader(Key, bridge_link::FromBridge, Nonce);
    reader.Feed(GetParam().Stream());
    TBridgeReadResult result = reader.Next();
    // Skips the good frames ahead of the damage.
    while (result.Frame)
        result = reader.Next();
    EXPECT_EQ(result.Error, GetParam().Expected)
        << "got " << BridgeFrameErrorText(result.Error) << ", expected " << BridgeFrameErrorText(GetParam().Expected);
    // Nothing more comes out, not even a good frame fed after the failure.
    reader.Feed(Good(1));
    EXPECT_EQ(reader.Next().Error, GetParam().Expected);
    EXPECT_EQ(reader.Error(), GetParam().Expected);
}

// Offset of the tag in Good(1): 25 + 9 = 34, in a frame of 66 bytes.
const std::size_t TagAt = 25 + std::string("payload 1").size();

// The expected errors also pin the order of the checks: SequenceChanged turns 1 into 0, yet must
// end in BadTag and not WrongSequence, so the tag is checked first. LengthShortened makes the
// reader take the tag one byte early, from offset 33, with enough bytes there not to wait for
// more. In TagCutAndNextFrameBehind the 16 missing tag bytes are filled from the start of the
// second frame.
INSTANTIATE_TEST_SUITE_P(
    Cases, BridgeFrameDamageTest,
    ::testing::Values(
        TDamage{"MagicChanged", [] { return Flipped(Good(1), 3); }, TBridgeFrameError::BadMagic},
        // Told from the first byte, without waiting for a header.
        TDamage{"OneWrongByte", [] { return std::string("X"); }, TBridgeFrameError::BadMagic},
        TDamage{"GarbageAfterGoodFrames", [] { return Good(1) + Good(2) + "GET / HTTP/1.1\r\n"; },
                TBridgeFrameError::BadMagic},
        // Told from the header alone, before any of the payload arrives.
        TDamage{"LengthOverTheBound", [] { return WithLength(Good(1), bridge_link::MaxPayload + 1).substr(0, 25); },
                TBridgeFrameError::TooLong},
        TDamage{"LengthAtMaximum", [] { return WithLength(Good(1), 0xFFFFFFFF).substr(0, 25); },
                TBridgeFrameError::TooLong},
        TDamage{"PayloadChanged", [] { return Flipped(Good(1), 26); }, TBridgeFrameError::BadTag},
        TDamage{"TagChanged", [] { return Flipped(Good(1), TagAt + 31); }, TBridgeFrameError::BadTag},
        TDamage{"TypeChanged", [] { return Flipped(Good(1), 4); }, TBridgeFrameError::BadTag},
        TDamage{"SequenceChanged", [] { return Flipped(Good(1), 12); }, TBridgeFrameError::BadTag},
        TDamage{"MessageIdChanged", [] { return Flipped(Good(1), 20); }, TBridgeFrameError::BadTag},
        TDamage{"LengthShortened", [] { return WithLength(Good(1), 8); }, TBridgeFrameError::BadTag},
        TDamage{"AnotherKey", [] { return Good(1, TBridgeFrameType::Record, std::string(32, '\x5b')); },
                TBridgeFrameError::BadTag},
        // The engine's own frame sent back to it.
        TDamage{"Reflected", [] { return Good(1, TBridgeFrameType::Record, Key, bridge_link::FromEngine); },
                TBridgeFrameError::BadTag},
        // A frame recorded on an earlier connection, whose challenge had another nonce.
        TDamage{"EarlierConnection",
                [] { return Good(1, TBridgeFrameType::Record, Key, bridge_link::FromBridge, "fedcba9876543210"); },
                TBridgeFrameError::BadTag},
        TDamage{"UnderTheZeroNonce",
                [] {
                    return Good(1, TBridgeFrameType::Record, Key, bridge_link::FromBridge,
                                std::string(bridge_link::ZeroNonce));
                },
                TBridgeFrameError::BadTag},
        TDamage{"TagCutAndNextFrameBehind", [] { return Good(1).substr(0, TagAt + 16) + Good(2); },
                TBridgeFrameError::BadTag},
        // The same bytes again on the same connection.
        TDamage{"Replayed", [] { return Good(1) + Good(2) + Good(2); }, TBridgeFrameError::WrongSequence},
        TDamage{"FirstIsNotOne", [] { return Good(2); }, TBridgeFrameError::WrongSequence},
        TDamage{"SequenceSkipped", [] { return Good(1) + Good(3); }, TBridgeFrameError::WrongSequence},
        TDamage{"SequenceZero", [] { return Good(0); }, TBridgeFrameError::WrongSequence},
        TDamage{"TypeZero", [] { return Good(1, static_cast<TBridgeFrameType>(0)); }, TBridgeFrameError::UnknownType},
        TDamage{"TypeSix", [] { return Good(1) + Good(2, static_cast<TBridgeFrameType>(6)); },
                TBridgeFrameError::UnknownType}),
    [](const ::testing::TestParamInfo<TDamage>& info) { return std::string(info.param.Name); });

TEST(BridgeFrameTest, AnUnfinishedFrameWaitsForMore)
{
    const std::string frame = Good(1);
    TBridgeFrameReader reader(Key, bridge_link::FromBridge, Nonce);
    // The cuts leave nothing, part of the magic, a header one byte short, a bare header, and a
    // frame one byte short of its 66. None of them may count as an error.
    for (const std::size_t cut : {std::size_t{0}, std::size_t{3}, std::size_t{24}, std::size_t{25}, frame.size() - 1}) {
        // A new reader for each cut; in a shared one the pieces would add up and Buffered would
        // not equal the cut.
        TBridgeFrameReader fresh(Key, bridge_link::FromBridge, Nonce);
        fresh.Feed(frame.substr(0, cut));
        EXPECT_TRUE(fresh.Next().NeedsMore()) << "cut at " << cut;
        EXPECT_EQ(fresh.Buffered(), cut);
    }
}

TEST(BridgeFrameTest, EveryErrorHasItsText)
{
    EXPECT_STREQ(BridgeFrameErrorText(TBridgeFrameError::BadMagic), "bad magic");
    EXPECT_STREQ(BridgeFrameErrorText(TBridgeFrameError::TooLong), "too long");
    EXPECT_STREQ(BridgeFrameErrorText(TBridgeFrameError::BadTag), "bad tag");
    EXPECT_STREQ(BridgeFrameErrorText(TBridgeFrameError::WrongSequence), "wrong sequence");
    EXPECT_STREQ(BridgeFrameErrorText(TBridgeFrameError::UnknownType), "unknown type");
}

} // namespace
