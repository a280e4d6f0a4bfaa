#include "IniEncoding.h"

#include <string>
#include <string_view>

namespace tremlark {
namespace {

char16_t UnitAt(const QByteArray& bytes, qsizetype at, TIniEncoding encoding)
{
    const auto byte = [&](qsizetype i) { return static_cast<char16_t>(static_cast<unsigned char>(bytes[i])); };
    switch (encoding) {
    case TIniEncoding::Utf16LE:
        return static_cast<char16_t>(byte(at) | (byte(at + 1) << 8));
    case TIniEncoding::Utf16BE:
        return static_cast<char16_t>((byte(at) << 8) | byte(at + 1));
    default:
        // CR and LF never occur inside a multi-byte character of UTF-8 or the East Asian code pages.
        return byte(at);
    }
}

} // namespace

int UnitSize(TIniEncoding encoding)
{
    return encoding == TIniEncoding::Utf16LE || encoding == TIniEncoding::Utf16BE ? 2 : 1;
}

TDetectedEncoding DetectEncoding(const QByteArray& bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return {TIniEncoding::Utf8, 3};
    if (bytes.startsWith("\xFF\xFE"))
        return {TIniEncoding::Utf16LE, 2};
    if (bytes.startsWith("\xFE\xFF"))
        return {TIniEncoding::Utf16BE, 2};
    return {TIniEncoding::Ansi, 0};
}

QByteArray ByteOrderMark(TIniEncoding encoding)
{
    switch (encoding) {
    case TIniEncoding::Utf8:
        return QByteArray("\xEF\xBB\xBF");
    case TIniEncoding::Utf16LE:
        return QByteArray("\xFF\xFE");
    case TIniEncoding::Utf16BE:
        return QByteArray("\xFE\xFF");
    default:
        return QByteArray();
    }
}

QList<QByteArray> SplitLines(const QByteArray& body, TIniEncoding encoding)
{
    const int unit = UnitSize(encoding);
    QList<QByteArray> lines;
    qsizetype start = 0;
    qsizetype at = 0;
    while (at + unit <= body.size()) {
        const char16_t c = UnitAt(body, at, encoding);
        if (c != u'\r' && c != u'\n') {
            at += unit;
            continue;
        }
        lines.append(body.mid(start, at - start));
        at += unit;
        if (c == u'\r' && at + unit <= body.size() && UnitAt(body, at, encoding) == u'\n')
            at += unit;
        start = at;
    }
    // A last line without a line break (and an odd byte left over in UTF-16) is still a line.
    if (start < body.size())
        lines.append(body.mid(start));
    return lines;
}

QString DecodeLine(const QByteArray& bytes, TIniEncoding encoding, const platform::TCodePage& codePage)
{
    switch (encoding) {
    case TIniEncoding::Ansi:
        return QString::fromStdString(codePage.Decode(std::string_view(bytes.constData(), std::size_t(bytes.size()))));
    case TIniEncoding::Utf8:
        return QString::fromUtf8(bytes);
    default: {
        // Unit by unit, so that even a lone surrogate comes back unchanged when written.
        QString text;
        for (qsizetype at = 0; at + 1 < bytes.size(); at += 2)
            text += QChar(UnitAt(bytes, at, encoding));
        if (bytes.size() % 2 != 0)
            text += QChar(QChar::ReplacementCharacter);
        return text;
    }
    }
}

std::optional<QByteArray> EncodeLine(const QString& text, TIniEncoding encoding, const platform::TCodePage& codePage)
{
    switch (encoding) {
    case TIniEncoding::Ansi: {
        const std::optional<std::string> bytes = codePage.Encode(text.toStdString());
        if (!bytes)
            return std::nullopt;
        return QByteArray::fromStdString(*bytes);
    }
    case TIniEncoding::Utf8:
        return text.toUtf8();
    default: {
        QByteArray bytes;
        bytes.reserve(text.size() * 2);
        for (const QChar c : text) {
            const char high = static_cast<char>(c.unicode() >> 8);
            const char low = static_cast<char>(c.unicode() & 0xFF);
            bytes.append(encoding == TIniEncoding::Utf16LE ? low : high);
            bytes.append(encoding == TIniEncoding::Utf16LE ? high : low);
        }
        return bytes;
    }
    }
}

} // namespace tremlark
