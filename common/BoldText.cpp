#include "common/BoldText.h"

namespace {
constexpr char32_t BoldDigitZero = 0x1D7EC;
constexpr char32_t BoldCapitalA = 0x1D5D4;
constexpr char32_t BoldSmallA = 0x1D5EE;
} // namespace

QString CodePointToText(char32_t codePoint)
{
    if (codePoint < 0x10000)
        return QString(QChar(static_cast<char16_t>(codePoint)));
    const char32_t offset = codePoint - 0x10000;
    const QChar pair[2] = {QChar(static_cast<char16_t>(0xD800 + ((offset >> 10) & 0x3FF))),
                           QChar(static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF)))};
    return QString(pair, 2);
}

QString ToBoldText(const QString& text)
{
    QString out;
    out.reserve(text.size() * 2);
    for (const QChar unit : text) {
        const char16_t u = unit.unicode();
        if (u >= u'0' && u <= u'9')
            out += CodePointToText(BoldDigitZero + (u - u'0'));
        else if (u >= u'A' && u <= u'Z')
            out += CodePointToText(BoldCapitalA + (u - u'A'));
        else if (u >= u'a' && u <= u'z')
            out += CodePointToText(BoldSmallA + (u - u'a'));
        else
            out += unit;
    }
    return out;
}
