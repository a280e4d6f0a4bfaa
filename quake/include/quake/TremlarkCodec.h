#pragma once

// Base64 of byte strings, and the reversible scrambling under which one stored value is kept.

#include <QByteArray>
#include <QString>

#include <functional>

namespace tremlark {

// Standard Base64 with padding and no line breaks.
QByteArray Encode(const QByteArray& data);
// Inverse of Encode, group by group of four characters; characters after the last whole group
// are ignored.
QByteArray Decode(const QByteArray& data);
// Scrambles, then Base64.
QByteArray Encrypt(const QByteArray& data);
// Base64 decoding, then unscrambling; input that decodes to nothing comes back unchanged.
QByteArray Decrypt(const QByteArray& data);

// Where the failure messages of the four routines above go ("******Encode: " + message and so on).
// The program binds it to a message box; unset, the message goes to the error log.
using TFailureNotifier = std::function<void(const QString&)>;
void SetCodecFailureNotifier(TFailureNotifier notifier);

} // namespace tremlark
