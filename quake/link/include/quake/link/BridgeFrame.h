#pragma once

// The frames of the bridge link: one TCP connection from the bridge beside the receiver to the
// engine elsewhere. All integers big-endian. Every frame, both directions:
//
//   offset size  field
//   0      4     magic "SBL1"
//   4      1     type (TBridgeFrameType)
//   5      8     sequence: per connection and direction, the first frame 1, each next one +1
//   13     8     message id: the bridge's id of the message (0 in ack and challenge frames)
//   21     4     payload length N (at most 16 MiB)
//   25     N     payload (BridgePayload.h)
//   25+N   32    tag = HMAC-SHA256(key, direction || nonce || bytes 0 .. 25+N-1)
//
// `direction` is 'B' for the bridge's frames and 'E' for the engine's, so that a frame cannot be
// reflected back; `nonce` is the 16 bytes the engine's challenge carries, fresh per connection,
// so that a frame of one connection is refused on another; the challenge itself is tagged under
// 16 zero bytes. Plain C++, no Qt: the bridge is built for Windows without it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tremlark {

namespace bridge_link {
inline constexpr std::string_view Magic = "SBL1";
inline constexpr std::size_t HeaderSize = 25;
inline constexpr std::size_t TagSize = 32;
inline constexpr std::size_t NonceSize = 16;
inline constexpr std::size_t KeySize = 32;
inline constexpr std::uint32_t MaxPayload = 16u * 1024 * 1024;
inline constexpr char FromBridge = 'B';
inline constexpr char FromEngine = 'E';
inline constexpr char DefaultAddress[] = "127.0.0.1";
inline constexpr std::uint16_t DefaultPort = 47610;
// The most messages the bridge keeps unacknowledged: a message it sends again is never further
// below the engine's mark than this.
inline constexpr std::size_t QueueBound = 1000;
// The nonce the challenge frame is tagged under.
inline constexpr std::string_view ZeroNonce{"\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", NonceSize};
} // namespace bridge_link

enum class TBridgeFrameType : std::uint8_t
{
    Challenge = 1,   // engine -> bridge, first on every connection; payload: the nonce
    Record = 2,      // bridge -> engine; payload: the record line in UTF-8
    Picture = 3,     // bridge -> engine; payload: the image number and the PNG, before its record
    PeerMessage = 4, // bridge -> engine; payload: msg, wparam, lparam as the window got them
    Ack = 5,         // engine -> bridge; payload: the highest message id the engine has handled
};

struct TBridgeFrame
{
    TBridgeFrameType Type = TBridgeFrameType::Record;
    std::uint64_t Sequence = 0;
    std::uint64_t MessageId = 0;
    std::string Payload;
};

// The bytes of `frame` as sent from `direction` ('B' or 'E') on the connection of `nonce`, tag
// included. Throws std::invalid_argument for a payload over the bound or a nonce that is not 16
// bytes; std::runtime_error when the system's crypto fails.
std::string EncodeBridgeFrame(const TBridgeFrame& frame, std::string_view key, char direction, std::string_view nonce);

// Why a reader stopped. Each is final for the connection: the peer is not to be trusted after it.
enum class TBridgeFrameError
{
    None,
    BadMagic,      // the first four bytes are not "SBL1" (told as soon as one byte differs)
    TooLong,       // the payload length is over 16 MiB (told from the header, before the payload)
    BadTag,        // the tag does not match: another key, another connection's nonce, a forgery
    WrongSequence, // a correctly tagged frame out of order: a replay within the connection
    UnknownType,   // a correctly tagged frame of a type this link does not have
};

// A short English phrase for the error ("bad tag"), for the caller's one error line.
const char* BridgeFrameErrorText(TBridgeFrameError error);

// What TBridgeFrameReader::Next found: a checked frame, a failure, or neither (more bytes needed).
struct TBridgeReadResult
{
    std::optional<TBridgeFrame> Frame;
    TBridgeFrameError Error = TBridgeFrameError::None;

    bool NeedsMore() const { return !Frame && Error == TBridgeFrameError::None; }
};

// Takes the bytes of one connection as they arrive, in pieces of any size, and hands out whole
// frames that passed every check: magic, length bound, tag (compared in constant time), and a
// sequence exactly one above the last frame's (the first 1). After a failure it hands out nothing
// more and keeps the error: the connection is to be closed.
//
//     TBridgeFrameReader reader(key, bridge_link::FromEngine, bridge_link::ZeroNonce);
//     reader.Feed(received);
//     for (auto result = reader.Next(); !result.NeedsMore(); result = reader.Next()) {
//         if (result.Error != TBridgeFrameError::None) { /* one line, close */ break; }
//         /* use *result.Frame */
//     }
class TBridgeFrameReader
{
public:
    // Frames sent from `direction` under `key`, tagged with `nonce` (16 bytes) until SetNonce.
    TBridgeFrameReader(std::string key, char direction, std::string_view nonce);

    // The nonce of the frames after those read so far: the bridge reads the challenge under the
    // zero nonce and everything after it under the nonce the challenge carried. Throws
    // std::invalid_argument unless 16 bytes.
    void SetNonce(std::string_view nonce);

    void Feed(std::string_view bytes);
    // The next frame of what was fed, or the failure, or NeedsMore().
    TBridgeReadResult Next();

    TBridgeFrameError Error() const { return FError; }
    // The bytes fed and not yet handed out as frames.
    std::size_t Buffered() const { return FBuffer.size() - FStart; }

private:
    TBridgeReadResult Fail(TBridgeFrameError error);

    std::string FKey;
    char FDirection;
    std::string FNonce;
    std::string FBuffer;
    std::size_t FStart = 0; // the first byte not yet read, so that reading is not quadratic
    std::uint64_t FNextSequence = 1;
    TBridgeFrameError FError = TBridgeFrameError::None;
};

// The sending half of one connection and direction: numbers the frames 1, 2, 3… and tags them.
class TBridgeFrameWriter
{
public:
    TBridgeFrameWriter(std::string key, char direction, std::string_view nonce);
    void SetNonce(std::string_view nonce); // as TBridgeFrameReader::SetNonce
    // The frame's bytes with the connection's next sequence number (throws as EncodeBridgeFrame).
    std::string Write(TBridgeFrameType type, std::uint64_t messageId, std::string_view payload);
    std::uint64_t NextSequence() const { return FNextSequence; }

private:
    std::string FKey;
    char FDirection;
    std::string FNonce;
    std::uint64_t FNextSequence = 1;
};

} // namespace tremlark
