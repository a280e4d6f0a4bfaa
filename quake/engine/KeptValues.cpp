#include "KeptValues.h"

#include "platform/CodePage.h"
#include "platform/DataProtection.h"
#include "quake/TremlarkCommonUnit.h"

#include <QByteArray>

#include <optional>

namespace tremlark {
namespace {

std::optional<QString> Unprotected(const QString& stored)
{
    const auto decoded = QByteArray::fromBase64Encoding(stored.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        return std::nullopt;
    try {
        const std::optional<std::string> plain =
            platform::UnprotectData(std::string_view(decoded.decoded.constData(), decoded.decoded.size()));
        if (plain)
            return QString::fromStdString(*plain);
    } catch (const platform::EDataProtectionError&) {
        // Protected under another key or damaged: read it as an earlier form instead.
    }
    return std::nullopt;
}

} // namespace

QString ReadKeptAccessToken(const QString& stored)
{
    if (stored.isEmpty())
        return stored;
    return Unprotected(stored).value_or(stored);
}

QString ReadKeptAccessTokenSecret(const QString& stored, const platform::TCodePage& ansiCodePage)
{
    if (stored.isEmpty())
        return stored;
    if (std::optional<QString> plain = Unprotected(stored))
        return *plain;
    // Qt's local 8-bit form is UTF-8 on POSIX, not the code page the earlier program scrambled in.
    const std::optional<std::string> bytes = ansiCodePage.Encode(stored.toStdString());
    if (!bytes)
        return stored; // no scrambled value: those are Base64 text
    const QByteArray plain = Decrypt(QByteArray::fromStdString(*bytes));
    return QString::fromStdString(ansiCodePage.Decode(std::string_view(plain.constData(), std::size_t(plain.size()))));
}

QString StoreKeptValue(const QString& value)
{
    if (value.isEmpty())
        return value;
    const QByteArray utf8 = value.toUtf8();
    const std::string protectedBytes = platform::ProtectData(std::string_view(utf8.constData(), utf8.size()));
    return QString::fromLatin1(
        QByteArray(protectedBytes.data(), static_cast<qsizetype>(protectedBytes.size())).toBase64());
}

} // namespace tremlark
