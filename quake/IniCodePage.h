#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace tremlark {

// The name of the locale's character set (LC_CTYPE from the environment), the stand-in for the
// system's ANSI code page.
QString LocaleCodePage();

// Text in one legacy character set, converted through iconv.
class TCodePage
{
public:
    // An unknown name gives a code page that holds ASCII only.
    explicit TCodePage(const QString& name);

    QString Name() const { return FName; }
    // Bytes that are not valid in the code page become U+FFFD.
    QString Decode(const QByteArray& bytes) const;
    // Nothing when a character has no form in the code page.
    std::optional<QByteArray> Encode(const QString& text) const;

private:
    QString FName;
};

} // namespace tremlark
