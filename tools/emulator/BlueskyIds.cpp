/*
 * Builds content identifiers from a SHA-256 of the bytes, and record keys from the clock. The two
 * use different base32 alphabets: the one for keys is in ASCII order, so that keys compare as text
 * the way their numbers do.
 */
#include "BlueskyIds.h"

#include <openssl/evp.h>

#include <algorithm>
#include <stdexcept>

namespace emulator {
namespace {

// RFC 4648 base32 in lower case, without padding.
std::string Base32(std::string_view bytes)
{
    static constexpr char Alphabet[] = "abcdefghijklmnopqrstuvwxyz234567";
    std::string text;
    // Only the low "bits" bits are still to be written, at most 12 at once, so older bits may fall
    // off the top.
    unsigned buffer = 0;
    int bits = 0;
    for (const char byte : bytes) {
        buffer = (buffer << 8) | static_cast<unsigned char>(byte);
        bits += 8;
        while (bits >= 5) {
            text += Alphabet[(buffer >> (bits - 5)) & 31];
            bits -= 5;
        }
    }
    // Left-over bits are padded with zeros on the right: a 36-byte CID has 288 bits, giving 57
    // full characters and one for the last 3 bits.
    if (bits > 0)
        text += Alphabet[(buffer << (5 - bits)) & 31];
    return text;
}

} // namespace

std::string ContentId(std::string_view bytes, TCidCodec codec)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1 || length != 32)
        throw std::runtime_error("SHA-256 failed");
    // Version 1, the codec, then the multihash: SHA-256 (0x12) of 32 bytes.
    std::string cid = {char(0x01), static_cast<char>(codec), char(0x12), char(0x20)};
    cid.append(reinterpret_cast<const char*>(digest), length);
    return "b" + Base32(cid);
}

bool IsRecordKey(std::string_view text)
{
    static constexpr std::string_view Alphabet = "234567abcdefghijklmnopqrstuvwxyz";
    return text.size() == 13 && Alphabet.substr(0, 16).find(text[0]) != std::string_view::npos &&
           text.find_first_not_of(Alphabet) == std::string_view::npos;
}

std::string TRecordKeys::Next(std::chrono::system_clock::time_point now)
{
    static constexpr char Alphabet[] = "234567abcdefghijklmnopqrstuvwxyz";
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
    // 53 bits of microseconds above 10 bits of clock identifier, the top bit clear.
    std::uint64_t value = (static_cast<std::uint64_t>(std::max<long long>(micros, 0)) & ((1ull << 53) - 1)) << 10;
    {
        std::lock_guard lock(FMutex);
        // When the clock stands still or steps back, the last value plus one keeps keys rising.
        value = std::max(value, FLast + 1);
        FLast = value;
    }
    std::string key(13, '2');
    // Fills from the right, 5 bits a character. Thirteen characters hold 65 bits, so the first
    // stays within the alphabet's lower half.
    for (int i = 12; i >= 0; --i, value >>= 5)
        key[static_cast<std::size_t>(i)] = Alphabet[value & 31];
    return key;
}

} // namespace emulator
