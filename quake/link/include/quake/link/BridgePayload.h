#pragma once

// The payloads of the bridge link's frames (BridgeFrame.h), big-endian like the frame. Each
// decoder takes the payload of a checked frame and gives nothing when its shape is wrong.

#include "platform/PeerChannel.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tremlark {

// Challenge: the 16-byte nonce.
std::optional<std::string> DecodeChallengePayload(std::string_view payload);

// Picture: u16 length L, the L bytes of the image number in ASCII, then the PNG file's bytes.
struct TBridgePicture
{
    std::string ImageNumber;
    std::string Png;
};
// Throws std::invalid_argument for an image number over 65535 bytes.
std::string EncodePicturePayload(const TBridgePicture& picture);
std::optional<TBridgePicture> DecodePicturePayload(std::string_view payload);

// Peer message: u32 msg, u64 wparam, u64 lparam, exactly as the window got them.
std::string EncodePeerPayload(const platform::TPeerMessage& message);
std::optional<platform::TPeerMessage> DecodePeerPayload(std::string_view payload);

// Ack: u64, the highest message id the engine has handled.
std::string EncodeAckPayload(std::uint64_t handledId);
std::optional<std::uint64_t> DecodeAckPayload(std::string_view payload);

} // namespace tremlark
