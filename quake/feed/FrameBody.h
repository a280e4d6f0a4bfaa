#pragma once

// The body of a DMDATA data frame: base64 or UTF-8 text, gzip- or zip-compressed or not, inflated
// with a ceiling so that a small frame cannot blow up into gigabytes.

#include <QByteArray>
#include <QString>

namespace tremlark::feed {

// No inflated body is larger: a telegram is a few kilobytes, its XML form some hundred.
inline constexpr qsizetype MaxInflatedBody = 16 * 1024 * 1024;

// The bytes the "encoding" gives ("base64", or "utf-8"/none for the text itself). Throws
// std::runtime_error for base64 that is not.
QByteArray DecodeFrameEncoding(const QByteArray& body, const QString& encoding);

// The bytes the "compression" gives ("gzip", "zip", or none) once inflated, at most limit bytes.
// Throws std::runtime_error for a stream that is broken, cut short, or larger than limit.
QByteArray InflateFrameBody(const QByteArray& bytes, const QString& compression, qsizetype limit = MaxInflatedBody);

} // namespace tremlark::feed
