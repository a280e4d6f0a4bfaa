#pragma once

#include "platform/CodePage.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace tremlark {

// How the settings file's text is stored: a byte-order mark chooses a Unicode form, anything
// else is in the ANSI code page.
enum class TIniEncoding
{
    Ansi,
    Utf8,
    Utf16LE,
    Utf16BE,
};

struct TDetectedEncoding
{
    TIniEncoding Encoding = TIniEncoding::Ansi;
    qsizetype MarkLength = 0;
};

TDetectedEncoding DetectEncoding(const QByteArray& bytes);
// Bytes per code unit: 2 in UTF-16, else 1.
int UnitSize(TIniEncoding encoding);
QByteArray ByteOrderMark(TIniEncoding encoding);

// The lines of `body` (the bytes after the mark) as stored, without CR, LF or CR LF.
QList<QByteArray> SplitLines(const QByteArray& body, TIniEncoding encoding);

// One line's bytes to text; bytes with no meaning in the encoding become U+FFFD.
QString DecodeLine(const QByteArray& bytes, TIniEncoding encoding, const platform::TCodePage& codePage);
// Text to one line's bytes; nothing when the ANSI code page has no form for a character.
std::optional<QByteArray> EncodeLine(const QString& text, TIniEncoding encoding, const platform::TCodePage& codePage);

} // namespace tremlark
