#include "GateCallParser.h"

#include <QByteArray>
#include <QLocale>

namespace quillbench {
namespace {

int HexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// Value of count hexadecimal digits at from, or -1 when they are not all there.
int HexRun(const QString& text, qsizetype from, int count)
{
    if (from + count > text.size())
        return -1;
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const int digit = HexValue(text[from + i]);
        if (digit < 0)
            return -1;
        value = value * 16 + digit;
    }
    return value;
}

bool IsBlankOrControl(QChar c)
{
    return c.unicode() <= u' ';
}

QString TrimRightBlanks(QString text)
{
    qsizetype end = text.size();
    while (end > 0 && IsBlankOrControl(text[end - 1]))
        --end;
    text.truncate(end);
    return text;
}

QString TrimBlanks(const QString& text)
{
    qsizetype begin = 0;
    while (begin < text.size() && IsBlankOrControl(text[begin]))
        ++begin;
    return TrimRightBlanks(text.mid(begin));
}

QString RemoveTrailingSemicolon(QString text)
{
    text = TrimRightBlanks(std::move(text));
    if (text.endsWith(u';')) {
        text.chop(1);
        text = TrimRightBlanks(std::move(text));
    }
    return text;
}

// Removes one pair of enclosing quote characters; a doubled quote inside becomes one, a single one is dropped.
QString Dequote(const QString& text, QChar quote)
{
    if (text.size() < 2 || !text.startsWith(quote) || !text.endsWith(quote))
        return text;
    const QString inner = text.mid(1, text.size() - 2);
    QString out;
    out.reserve(inner.size());
    for (qsizetype i = 0; i < inner.size(); ++i) {
        if (inner[i] != quote)
            out += inner[i];
        else if (i + 1 < inner.size() && inner[i + 1] == quote)
            out += inner[i++];
    }
    return out;
}

} // namespace

QString PercentDecodeCallUrl(const QString& url)
{
    QString out;
    QByteArray pending;
    const auto flush = [&] {
        if (!pending.isEmpty()) {
            out += QString::fromUtf8(pending);
            pending.clear();
        }
    };
    for (qsizetype i = 0; i < url.size();) {
        if (url[i] == u'%') {
            if (i + 1 < url.size() && (url[i + 1] == u'u' || url[i + 1] == u'U')) {
                const int unit = HexRun(url, i + 2, 4);
                if (unit >= 0) {
                    flush();
                    out += QChar(static_cast<char16_t>(unit));
                    i += 6;
                    continue;
                }
            }
            const int byte = HexRun(url, i + 1, 2);
            if (byte >= 0) {
                pending += static_cast<char>(byte);
                i += 3;
                continue;
            }
        }
        flush();
        out += url[i++];
    }
    flush();
    return out;
}

QString PrepareCallArgument(QString part)
{
    part = RemoveTrailingSemicolon(std::move(part));
    if (part.endsWith(u')'))
        part.chop(1);
    part = TrimBlanks(part);
    part = Dequote(part, u'\'');
    return Dequote(part, u'"');
}

std::optional<TCallArg> ConvertCallArgument(const QString& part, TParamKind kind)
{
    bool ok = false;
    switch (kind) {
    case TParamKind::Integer: {
        const int32_t value = part.toInt(&ok, 10);
        return TCallArg(ok ? value : 0);
    }
    case TParamKind::Boolean: {
        if (part.compare(QStringLiteral("True"), Qt::CaseInsensitive) == 0)
            return TCallArg(true);
        if (part.compare(QStringLiteral("False"), Qt::CaseInsensitive) == 0)
            return TCallArg(false);
        const double number = QLocale().toDouble(part, &ok);
        if (!ok)
            return std::nullopt;
        return TCallArg(number != 0.0);
    }
    case TParamKind::Float: {
        const double value = QLocale().toDouble(part, &ok);
        if (!ok)
            return std::nullopt;
        return TCallArg(value);
    }
    case TParamKind::Text:
        return TCallArg(part);
    }
    return std::nullopt;
}

std::optional<TGateCall> ParseGateCall(const QString& text, const TCallableTable& table)
{
    const qsizetype open = text.indexOf(u'(');
    const QString name = open < 0 ? text : text.left(open);
    // A ";" after the closing parenthesis ends the statement; it is no argument.
    const QString argumentText = open < 0 ? QString() : RemoveTrailingSemicolon(text.mid(open + 1));

    QStringList parts;
    QString current;
    for (const QChar c : argumentText) {
        if (c == u',' || c == u')') {
            if (!current.isEmpty())
                parts.append(current);
            current.clear();
        } else
            current += c;
    }
    if (!current.isEmpty())
        parts.append(current);

    const TCallable* callable = nullptr;
    for (const TCallable& entry : table) {
        if (entry.Name.compare(name, Qt::CaseInsensitive) == 0) {
            callable = &entry;
            break;
        }
    }
    if (!callable || static_cast<size_t>(parts.size()) != callable->Params.size())
        return std::nullopt;

    TGateCall call{callable, {}};
    call.Args.reserve(callable->Params.size());
    for (qsizetype i = 0; i < parts.size(); ++i) {
        std::optional<TCallArg> arg = ConvertCallArgument(PrepareCallArgument(parts[i]), callable->Params[i]);
        if (!arg)
            return std::nullopt;
        call.Args.push_back(std::move(*arg));
    }
    return call;
}

} // namespace quillbench
