/*
 * Packs and unpacks the payloads carried inside bridge frames, using the same big-endian helpers
 * as the frame header. Since those helpers do no bounds checks, each decoder tests the size before
 * it reads. Fixed-shape payloads must match their size exactly, while a picture takes everything
 * after its image number as the PNG.
 */
#include "quake/link/BridgePayload.h"

#include "BigEndian.h"
#include "quake/link/BridgeFrame.h"

#include <limits>
#include <stdexcept>

namespace tremlark {
namespace {
constexpr std::size_t PeerPayloadSize = 4 + 8 + 8;
}

std::optional<std::string> DecodeChallengePayload(std::string_view payload)
{
    if (payload.size() != bridge_link::NonceSize)
        return std::nullopt;
    return std::string(payload);
}

std::string EncodePicturePayload(const TBridgePicture& picture)
{
    // The length field has 16 bits; a longer number would be cut by the cast below, and the reader
    // would then split number and PNG at the wrong place.
    if (picture.ImageNumber.size() > std::numeric_limits<std::uint16_t>::max())
        throw std::invalid_argument("an image number is at most 65535 bytes");
    std::string bytes;
    bytes.reserve(2 + picture.ImageNumber.size() + picture.Png.size());
    big_endian::Append(bytes, static_cast<std::uint16_t>(picture.ImageNumber.size()));
    bytes.append(picture.ImageNumber);
    bytes.append(picture.Png);
    return bytes;
}

std::optional<TBridgePicture> DecodePicturePayload(std::string_view payload)
{
    if (payload.size() < 2)
        return std::nullopt;
    const auto length = big_endian::Read<std::uint16_t>(payload, 0);
    // The subtraction cannot wrap, as at least 2 bytes are there. In a payload of 10 bytes a
    // length of 8 passes and leaves an empty PNG, while 9 is refused.
    if (payload.size() - 2 < length)
        return std::nullopt;
    return TBridgePicture{std::string(payload.substr(2, length)), std::string(payload.substr(2 + length))};
}

std::string EncodePeerPayload(const platform::TPeerMessage& message)
{
    std::string bytes;
    bytes.reserve(PeerPayloadSize);
    big_endian::Append(bytes, message.Msg);
    big_endian::Append(bytes, message.WParam);
    big_endian::Append(bytes, message.LParam);
    return bytes;
}

std::optional<platform::TPeerMessage> DecodePeerPayload(std::string_view payload)
{
    if (payload.size() != PeerPayloadSize)
        return std::nullopt;
    platform::TPeerMessage message;
    message.Msg = big_endian::Read<std::uint32_t>(payload, 0);
    // Offsets follow the order of EncodePeerPayload: 4 bytes of Msg, then WParam at 4 and LParam
    // at 4 + 8 = 12, for 20 in all.
    message.WParam = big_endian::Read<std::uint64_t>(payload, 4);
    message.LParam = big_endian::Read<std::uint64_t>(payload, 12);
    return message;
}

std::string EncodeAckPayload(std::uint64_t handledId)
{
    std::string bytes;
    big_endian::Append(bytes, handledId);
    return bytes;
}

std::optional<std::uint64_t> DecodeAckPayload(std::string_view payload)
{
    if (payload.size() != 8)
        return std::nullopt;
    return big_endian::Read<std::uint64_t>(payload, 0);
}

} // namespace tremlark
