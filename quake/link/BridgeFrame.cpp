/*
 * Builds and checks the frames of one connection. Writer and reader each keep their own key,
 * direction, nonce and next sequence number, and both compute tags through TagOf, so a frame
 * passes only where both sides agree on all of these. On the reading side, Feed appends raw bytes
 * to a buffer and Next cuts whole frames from its front. The first failure is stored, after which
 * Feed ignores input and Next repeats the error. Sequence numbers run on when SetNonce changes the
 * nonce.
 */
#include "quake/link/BridgeFrame.h"

#include "BigEndian.h"
#include "platform/Hmac.h"

#include <algorithm>
#include <span>
#include <stdexcept>

namespace tremlark {
namespace {

using namespace bridge_link;

// Sum of the header fields before the length: 4 magic + 1 type + 8 sequence + 8 message id = 21.
constexpr std::size_t LengthOffset = 21;

void CheckNonce(std::string_view nonce)
{
    if (nonce.size() != NonceSize)
        throw std::invalid_argument("a bridge link nonce is 16 bytes");
}

platform::THmacSha256 TagOf(std::string_view key, char direction, std::string_view nonce, std::string_view frame)
{
    // The direction and nonce enter the tag but are not in the sent bytes, so the reader must
    // supply its own. The one-byte view points at this function's parameter, which outlives the
    // call.
    return platform::HmacSha256(key, {std::string_view(&direction, 1), nonce, frame});
}

std::string Encode(TBridgeFrameType type, std::uint64_t sequence, std::uint64_t messageId, std::string_view payload,
                   std::string_view key, char direction, std::string_view nonce)
{
    CheckNonce(nonce);
    if (payload.size() > MaxPayload)
        throw std::invalid_argument("a bridge link payload is at most 16 MiB");
    std::string bytes;
    bytes.reserve(HeaderSize + payload.size() + TagSize);
    bytes.append(Magic);
    bytes.push_back(static_cast<char>(type));
    big_endian::Append(bytes, sequence);
    big_endian::Append(bytes, messageId);
    big_endian::Append(bytes, static_cast<std::uint32_t>(payload.size()));
    bytes.append(payload);
    // The tag must be taken here, when bytes holds the header and payload but not yet the tag: the
    // reader recomputes it over exactly that span.
    const platform::THmacSha256 tag = TagOf(key, direction, nonce, bytes);
    bytes.append(reinterpret_cast<const char*>(tag.data()), tag.size());
    return bytes;
}

bool KnownType(unsigned char type)
{
    // The range test relies on the enumerators running without gaps from Challenge (1) to Ack (5).
    // A type added outside that span would be refused until this test is widened.
    return type >= static_cast<unsigned char>(TBridgeFrameType::Challenge) &&
           type <= static_cast<unsigned char>(TBridgeFrameType::Ack);
}

} // namespace

std::string EncodeBridgeFrame(const TBridgeFrame& frame, std::string_view key, char direction, std::string_view nonce)
{
    return Encode(frame.Type, frame.Sequence, frame.MessageId, frame.Payload, key, direction, nonce);
}

const char* BridgeFrameErrorText(TBridgeFrameError error)
{
    switch (error) {
    case TBridgeFrameError::None:
        return "no error";
    case TBridgeFrameError::BadMagic:
        return "bad magic";
    case TBridgeFrameError::TooLong:
        return "too long";
    case TBridgeFrameError::BadTag:
        return "bad tag";
    case TBridgeFrameError::WrongSequence:
        return "wrong sequence";
    case TBridgeFrameError::UnknownType:
        return "unknown type";
    }
    return "unknown error";
}

TBridgeFrameReader::TBridgeFrameReader(std::string key, char direction, std::string_view nonce)
    : FKey(std::move(key)), FDirection(direction)
{
    SetNonce(nonce);
}

void TBridgeFrameReader::SetNonce(std::string_view nonce)
{
    // Checked before the assignment, so a nonce of the wrong size throws and leaves the current
    // one in force.
    CheckNonce(nonce);
    FNonce = nonce;
}

void TBridgeFrameReader::Feed(std::string_view bytes)
{
    if (FError != TBridgeFrameError::None)
        return;
    // Read bytes are dropped only now and then, so that a burst of small frames is not quadratic.
    if (FStart > 0 && FStart >= FBuffer.size() / 2) {
        FBuffer.erase(0, FStart);
        FStart = 0;
    }
    FBuffer.append(bytes);
}

TBridgeReadResult TBridgeFrameReader::Fail(TBridgeFrameError error)
{
    FError = error;
    FBuffer.clear();
    FStart = 0;
    return {std::nullopt, error};
}

TBridgeReadResult TBridgeFrameReader::Next()
{
    if (FError != TBridgeFrameError::None)
        return {std::nullopt, FError};
    const std::string_view pending = std::string_view(FBuffer).substr(FStart);
    // A wrong magic is told from its first wrong byte, so garbage never waits for more bytes.
    const std::size_t magicSeen = std::min(pending.size(), Magic.size());
    if (pending.substr(0, magicSeen) != Magic.substr(0, magicSeen))
        return Fail(TBridgeFrameError::BadMagic);
    // An empty result with no error means NeedsMore; nothing is consumed, and the next call starts
    // again at the same frame.
    if (pending.size() < HeaderSize)
        return {};
    const auto length = big_endian::Read<std::uint32_t>(pending, LengthOffset);
    // Tested before waiting for the payload, so an untagged length cannot make the buffer grow
    // towards 4 GiB. It also keeps the sum below small: an empty payload gives 25 + 0 + 32 = 57
    // bytes.
    if (length > MaxPayload)
        return Fail(TBridgeFrameError::TooLong);
    const std::size_t frameSize = HeaderSize + length + TagSize;
    if (pending.size() < frameSize)
        return {};

    const std::string_view signedPart = pending.substr(0, HeaderSize + length);
    const platform::THmacSha256 expected = TagOf(FKey, FDirection, FNonce, signedPart);
    const auto* got = reinterpret_cast<const unsigned char*>(pending.data() + HeaderSize + length);
    if (!platform::ConstantTimeEqual(expected, std::span<const unsigned char>(got, TagSize)))
        return Fail(TBridgeFrameError::BadTag);
    // Only a tagged frame's fields are believed.
    const auto type = static_cast<unsigned char>(pending[4]);
    const auto sequence = big_endian::Read<std::uint64_t>(pending, 5);
    // Both repeats and gaps fail: after frames 1 and 2 only 3 is accepted.
    if (sequence != FNextSequence)
        return Fail(TBridgeFrameError::WrongSequence);
    if (!KnownType(type))
        return Fail(TBridgeFrameError::UnknownType);

    TBridgeFrame frame;
    frame.Type = static_cast<TBridgeFrameType>(type);
    frame.Sequence = sequence;
    frame.MessageId = big_endian::Read<std::uint64_t>(pending, 13);
    // Copied out because pending is a view into FBuffer, which may be cleared a few lines down and
    // may move on the next Feed.
    frame.Payload = std::string(pending.substr(HeaderSize, length));
    ++FNextSequence;
    FStart += frameSize;
    if (FStart == FBuffer.size()) {
        FBuffer.clear();
        FStart = 0;
    }
    return {std::move(frame), TBridgeFrameError::None};
}

TBridgeFrameWriter::TBridgeFrameWriter(std::string key, char direction, std::string_view nonce)
    : FKey(std::move(key)), FDirection(direction)
{
    SetNonce(nonce);
}

void TBridgeFrameWriter::SetNonce(std::string_view nonce)
{
    CheckNonce(nonce);
    FNonce = nonce;
}

std::string TBridgeFrameWriter::Write(TBridgeFrameType type, std::uint64_t messageId, std::string_view payload)
{
    std::string bytes = Encode(type, FNextSequence, messageId, payload, FKey, FDirection, FNonce);
    // Counted only after Encode has returned: if it throws, the number is not used up and the next
    // frame leaves no gap for the reader to refuse.
    ++FNextSequence;
    return bytes;
}

} // namespace tremlark
