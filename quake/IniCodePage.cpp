#include "IniCodePage.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <cerrno>
#include <cstdint>
#include <memory>

namespace tremlark {
namespace {

// One iconv conversion descriptor, closed when it goes.
class TConverter
{
public:
    TConverter(const QByteArray& to, const QByteArray& from) : FHandle(iconv_open(to.constData(), from.constData())) {}
    ~TConverter()
    {
        if (Valid())
            iconv_close(FHandle);
    }
    TConverter(const TConverter&) = delete;
    TConverter& operator=(const TConverter&) = delete;

    bool Valid() const { return FHandle != reinterpret_cast<iconv_t>(static_cast<intptr_t>(-1)); }
    iconv_t Get() const { return FHandle; }

private:
    iconv_t FHandle;
};

// Converts all of `input`; a byte sequence iconv rejects is skipped (one byte) and noted as
// U+FFFD in the output when `replace` is set, or ends the conversion otherwise.
std::optional<QByteArray> Convert(const TConverter& converter, const QByteArray& input, bool replace)
{
    static const QByteArray Replacement = QString(QChar::ReplacementCharacter).toUtf8();
    QByteArray output;
    char buffer[1024];
    char* in = const_cast<char*>(input.constData());
    size_t inLeft = static_cast<size_t>(input.size());
    for (;;) {
        char* out = buffer;
        size_t outLeft = sizeof(buffer);
        const bool flushing = inLeft == 0;
        // With no input left, iconv writes what ends a shift state.
        const size_t result = flushing ? iconv(converter.Get(), nullptr, nullptr, &out, &outLeft)
                                       : iconv(converter.Get(), &in, &inLeft, &out, &outLeft);
        output.append(buffer, static_cast<qsizetype>(out - buffer));
        if (result != static_cast<size_t>(-1)) {
            if (flushing)
                return output;
            continue;
        }
        if (errno == E2BIG)
            continue;
        if (!replace || flushing)
            return std::nullopt;
        // EILSEQ or EINVAL (cut short at the end): skip one byte and start afresh.
        output.append(Replacement);
        ++in;
        --inLeft;
        iconv(converter.Get(), nullptr, nullptr, nullptr, nullptr);
    }
}

} // namespace

QString LocaleCodePage()
{
    // A locale object of its own rather than setlocale(): the process-wide locale stays as it is.
    locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
    if (!locale)
        return QStringLiteral("ANSI_X3.4-1968");
    const QString name = QString::fromLatin1(nl_langinfo_l(CODESET, locale));
    freelocale(locale);
    return name;
}

TCodePage::TCodePage(const QString& name) : FName(name)
{}

QString TCodePage::Decode(const QByteArray& bytes) const
{
    const TConverter converter("UTF-8", FName.toLatin1());
    if (!converter.Valid()) {
        QString text;
        for (const char c : bytes)
            text += static_cast<unsigned char>(c) < 0x80 ? QChar(QLatin1Char(c)) : QChar(QChar::ReplacementCharacter);
        return text;
    }
    return QString::fromUtf8(Convert(converter, bytes, true).value_or(QByteArray()));
}

std::optional<QByteArray> TCodePage::Encode(const QString& text) const
{
    const TConverter converter(FName.toLatin1(), "UTF-8");
    if (!converter.Valid()) {
        for (const QChar c : text)
            if (c.unicode() >= 0x80)
                return std::nullopt;
        return text.toLatin1();
    }
    return Convert(converter, text.toUtf8(), false);
}

} // namespace tremlark
