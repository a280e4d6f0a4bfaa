#pragma once

// A map made small enough for a network that takes pictures only up to a size.

#include <QByteArray>
#include <QString>

#include <optional>

namespace tremlark {

// A picture as it goes up: its bytes and their content type.
struct TImageUpload
{
    QByteArray Bytes;
    QString ContentType; // "image/png", "image/jpeg", ...
};

// The picture within maxBytes: as it is when it fits and is of a type every network shows (PNG,
// JPEG, GIF, WebP); else encoded as JPEG at falling quality, then at falling size. Nothing when the
// bytes are no picture, or it fits only once too small to read.
std::optional<TImageUpload> ShrinkImageToLimit(const QByteArray& bytes, qint64 maxBytes);
std::optional<TImageUpload> ShrinkImageToLimit(const QString& path, qint64 maxBytes);

} // namespace tremlark
