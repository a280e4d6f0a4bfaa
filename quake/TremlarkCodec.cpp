/*
 * Turns bytes into Base64 and back, and scrambles a value with a running 16-bit key. Encrypt
 * scrambles first and passes the result to Encode; Decrypt goes through Decode and then undoes the
 * scrambling with the same key sequence. Standard exceptions do not leave these four functions:
 * they become a message for the notifier or, when none is set, for the error log. The notifier is
 * shared between threads and guarded by its own lock.
 */
#include "quake/TremlarkCodec.h"

#include "quake/TremlarkLog.h"

#include <openssl/evp.h>

#include <cstdint>
#include <limits>
#include <mutex>
#include <stdexcept>

namespace tremlark {
namespace {

// Key schedule of the scrambling; fixed for the build, the same both ways.
constexpr std::uint16_t ScrambleStartKey = 0x6A2D;
constexpr std::uint16_t ScrambleMultiplier = 0x3D17;
constexpr std::uint16_t ScrambleAddend = 0x51C9;

std::mutex g_notifierLock;
TFailureNotifier g_notifier;

void Notify(const QString& message) noexcept
{
    try {
        TFailureNotifier notifier;
        {
            // The notifier is copied under the lock but called after its release, so it may take
            // its time or set another notifier without a deadlock.
            std::lock_guard lock(g_notifierLock);
            notifier = g_notifier;
        }
        if (notifier)
            notifier(message);
        else
            WriteErrorLog(QStringLiteral("TremlarkCommonUnit"), message);
    } catch (...) {
        // A failing message box must not take the caller with it.
    }
}

QString FailureText(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

std::uint16_t NextKey(std::uint16_t key, unsigned char scrambled)
{
    // The next key depends on the scrambled byte, so both directions must pass that one and not
    // the plain byte. From key 0x6A2D the byte 0x41 becomes 0x41 ^ 0x6A = 0x2B, and the next key
    // is 0xD7B1, the low 16 bits of the result. The largest product, 65790 * 15639, still fits an
    // int.
    return static_cast<std::uint16_t>((scrambled + key) * ScrambleMultiplier + ScrambleAddend);
}

// One group of four Base64 characters; appends its one to three bytes.
void DecodeGroup(const char* group, QByteArray& out)
{
    // Padding may fill the last place or the last two: "QUI=" and "QQ==" pass, "Q===" and "QQ=A"
    // throw.
    if (group[0] == '=' || group[1] == '=' || (group[2] == '=' && group[3] != '='))
        throw std::runtime_error("misplaced padding in Base64 text");
    unsigned char bytes[4] = {};
    const int n = EVP_DecodeBlock(bytes, reinterpret_cast<const unsigned char*>(group), 4);
    if (n != 3)
        throw std::runtime_error("invalid character in Base64 text");
    // EVP_DecodeBlock reports 3 bytes even for a padded group, so the real count comes from the
    // padding: "QQ==" keeps one byte.
    const int kept = group[2] == '=' ? 1 : group[3] == '=' ? 2 : 3;
    out.append(reinterpret_cast<const char*>(bytes), kept);
}

} // namespace

void SetCodecFailureNotifier(TFailureNotifier notifier)
{
    std::lock_guard lock(g_notifierLock);
    g_notifier = std::move(notifier);
}

QByteArray Encode(const QByteArray& data)
{
    QByteArray out;
    try {
        if (data.isEmpty())
            return out;
        // EVP_EncodeBlock takes and returns int; this bound keeps the Base64 length, a third
        // longer than the input, within it.
        if (data.size() > (std::numeric_limits<int>::max() / 4) * 3 - 3)
            throw std::length_error("value too long to encode");
        // The extra byte is for the terminating zero that EVP_EncodeBlock writes. Five bytes need
        // 4 * (7 / 3) + 1 = 9, cut back to 8 afterwards.
        out.resize(4 * ((data.size() + 2) / 3) + 1);
        const int n =
            EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(data.constData()), static_cast<int>(data.size()));
        out.resize(n);
    } catch (const std::exception& e) {
        out.clear();
        Notify(QStringLiteral("******Encode: ") + FailureText(e));
    }
    return out;
}

QByteArray Decode(const QByteArray& data)
{
    QByteArray out;
    try {
        // Only whole groups of four count: ten characters give two groups, and the last two are
        // left out.
        const qsizetype groups = data.size() / 4;
        out.reserve(groups * 3);
        for (qsizetype g = 0; g < groups; ++g)
            DecodeGroup(data.constData() + g * 4, out);
    } catch (const std::exception& e) {
        // The groups decoded before the bad one stay in the result.
        Notify(QStringLiteral("******Decode: ") + FailureText(e));
    }
    return out;
}

QByteArray Encrypt(const QByteArray& data)
{
    QByteArray scrambled;
    try {
        if (data.isEmpty())
            return {};
        scrambled.resize(data.size());
        std::uint16_t key = ScrambleStartKey;
        for (qsizetype i = 0; i < data.size(); ++i) {
            const auto c = static_cast<unsigned char>(static_cast<unsigned char>(data[i]) ^ (key >> 8));
            scrambled[i] = static_cast<char>(c);
            key = NextKey(key, c);
        }
    } catch (const std::exception& e) {
        Notify(QStringLiteral("Encrypt: ") + FailureText(e));
        return {};
    }
    return Encode(scrambled);
}

QByteArray Decrypt(const QByteArray& data)
{
    QByteArray result = data;
    try {
        const QByteArray decoded = Decode(data);
        // When nothing could be decoded the caller gets its input back unchanged.
        if (decoded.isEmpty())
            return result;
        result.resize(decoded.size());
        std::uint16_t key = ScrambleStartKey;
        for (qsizetype i = 0; i < decoded.size(); ++i) {
            const auto c = static_cast<unsigned char>(decoded[i]);
            result[i] = static_cast<char>(c ^ (key >> 8));
            key = NextKey(key, c);
        }
    } catch (const std::exception& e) {
        Notify(QStringLiteral("Decrypt: ") + FailureText(e));
    }
    return result;
}

} // namespace tremlark
