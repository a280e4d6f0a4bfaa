// A call URL of a page script, read as the gate reads it: percent-decoded, then parsed as a call
// of an operation in the receiver's table. An even first byte reads the rest as UTF-8, an odd one
// as raw UTF-16 units (lone surrogates included). Whatever parses has one argument of the right
// kind per parameter; the decoded text, sent again fully percent-encoded, decodes to itself, and
// as the text argument of a call it reaches the operation unchanged.
#include "GateCallParser.h"

#include <QString>

#include <cstdint>
#include <cstring>

using namespace quillbench;

namespace {

QString TextFrom(const std::uint8_t* data, std::size_t size)
{
    const auto* rest = reinterpret_cast<const char*>(data + 1);
    const auto restSize = static_cast<qsizetype>(size - 1);
    if (data[0] % 2 == 0)
        return QString::fromUtf8(rest, restSize);
    QString text(restSize / 2, Qt::Uninitialized);
    std::memcpy(text.data(), rest, static_cast<std::size_t>(restSize / 2) * 2);
    return text;
}

const TCallableTable& Table()
{
    static const TCallableTable table = [] {
        const auto none = [](const std::vector<TCallArg>&) {};
        return TCallableTable{
            {QStringLiteral("ScriptLoaded"), {}, none},
            {QStringLiteral("ShowText"), {TParamKind::Text}, none},
            {QStringLiteral("SetCount"), {TParamKind::Integer}, none},
            {QStringLiteral("SetEnabled"), {TParamKind::Boolean}, none},
            {QStringLiteral("SetScale"), {TParamKind::Float}, none},
            {QStringLiteral("Place"),
             {TParamKind::Integer, TParamKind::Float, TParamKind::Boolean, TParamKind::Text},
             none},
        };
    }();
    return table;
}

bool KindMatches(const TCallArg& arg, TParamKind kind)
{
    switch (kind) {
    case TParamKind::Integer:
        return std::holds_alternative<int32_t>(arg);
    case TParamKind::Boolean:
        return std::holds_alternative<bool>(arg);
    case TParamKind::Float:
        return std::holds_alternative<double>(arg);
    case TParamKind::Text:
        return std::holds_alternative<QString>(arg);
    }
    return false;
}

std::optional<TGateCall> ParseChecked(const QString& text)
{
    std::optional<TGateCall> call = ParseGateCall(text, Table());
    if (call) {
        if (!call->Callable || call->Args.size() != call->Callable->Params.size())
            __builtin_trap();
        for (std::size_t i = 0; i < call->Args.size(); ++i)
            if (!KindMatches(call->Args[i], call->Callable->Params[i]))
                __builtin_trap();
    }
    return call;
}

// Every UTF-16 unit as "%uXXXX", so that even lone surrogates are carried.
QString EncodeUnits(const QString& text)
{
    QString url;
    for (const QChar c : text)
        url += QStringLiteral("%u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    return url;
}

// Every UTF-8 byte as "%XX".
QString EncodeBytes(const QString& text)
{
    QString url;
    for (const char byte : text.toUtf8())
        url += QStringLiteral("%%1").arg(static_cast<unsigned char>(byte), 2, 16, QLatin1Char('0')).toUpper();
    return url;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const QString url = TextFrom(data, size);
    const QString decoded = PercentDecodeCallUrl(url);
    if (!url.contains(u'%') && decoded != url)
        __builtin_trap();
    ParseChecked(decoded);

    if (PercentDecodeCallUrl(EncodeUnits(decoded)) != decoded)
        __builtin_trap();
    const bool wellFormed = QString::fromUtf8(decoded.toUtf8()) == decoded; // no lone surrogates
    if (wellFormed && PercentDecodeCallUrl(EncodeBytes(decoded)) != decoded)
        __builtin_trap();

    // As a quoted text argument (inner apostrophes doubled). Commas and ")" end an argument even
    // inside quotes, and a text quoted once more in double quotes loses those too.
    const bool doubleQuoted = decoded.size() >= 2 && decoded.startsWith(u'"') && decoded.endsWith(u'"');
    if (!decoded.contains(u',') && !decoded.contains(u')') && !doubleQuoted) {
        QString quoted = decoded;
        quoted.replace(u'\'', QStringLiteral("''"));
        const QString call = QStringLiteral("ShowText('") + quoted + QStringLiteral("');");
        const std::optional<TGateCall> parsed = ParseChecked(PercentDecodeCallUrl(EncodeUnits(call)));
        if (!parsed || parsed->Callable->Name != QStringLiteral("ShowText") ||
            std::get<QString>(parsed->Args[0]) != decoded)
            __builtin_trap();
    }
    return 0;
}
