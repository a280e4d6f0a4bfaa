#include "KeptValues.h"

#include "DataProtection.h"
#include "TremlarkCommonUnit.h"

#include <QByteArray>

#include <optional>

namespace tremlark::app {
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
    } catch (const platform::DataProtectionError&) {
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

QString ReadKeptAccessTokenSecret(const QString& stored)
{
    if (stored.isEmpty())
        return stored;
    if (std::optional<QString> plain = Unprotected(stored))
        return *plain;
    return QString::fromLocal8Bit(Decrypt(stored.toLocal8Bit()));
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

} // namespace tremlark::app
