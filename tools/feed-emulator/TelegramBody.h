#pragma once

// A telegram's body as DMDATA sends it: gzip, then base64; and its id, the SHA-384 of the bytes
// the base64 stands for (the check the service documents).

#include <QByteArray>

namespace feedemulator {

QByteArray Gzip(const QByteArray& bytes);                    // throws std::runtime_error when zlib fails
QByteArray Gunzip(const QByteArray& bytes, qsizetype limit); // throws past limit or on bad data

struct TEncodedBody
{
    QByteArray Base64;
    QByteArray Id; // lower-case hex
};

TEncodedBody EncodeTelegramBody(const QByteArray& document);

} // namespace feedemulator
