#include "quake/bridge/ListenAddress.h"

#include <algorithm>

namespace tremlark::bridge {

std::optional<TListenAddress> ReadListenAddress(const QString& text)
{
    const QString trimmed = text.trimmed();
    const qsizetype colon = trimmed.lastIndexOf(u':');
    if (colon <= 0)
        return std::nullopt;
    QString host = trimmed.left(colon);
    const QString port = trimmed.mid(colon + 1);
    const bool bracketed = host.startsWith(u'[') && host.endsWith(u']');
    if (bracketed)
        host = host.mid(1, host.size() - 2);
    bool number = false;
    const uint value = port.toUInt(&number);
    // Digits alone: toUInt takes a sign or blanks too.
    if (!number || port.isEmpty() || value > 65535 ||
        std::any_of(port.begin(), port.end(), [](QChar c) { return !c.isDigit(); }))
        return std::nullopt;
    QHostAddress address;
    if (!address.setAddress(host) || host.contains(u'%'))
        return std::nullopt;
    // An IPv6 address needs its brackets, so that its colons are never taken for the port's.
    if ((address.protocol() == QAbstractSocket::IPv6Protocol) != bracketed)
        return std::nullopt;
    return TListenAddress{address, static_cast<quint16>(value)};
}

QString AddressText(const QHostAddress& address, quint16 port)
{
    // A v4 peer of a dual-stack socket is shown as v4.
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    if (isV4)
        return QStringLiteral("%1:%2").arg(QHostAddress(v4).toString()).arg(port);
    return QStringLiteral("[%1]:%2").arg(address.toString()).arg(port);
}

} // namespace tremlark::bridge
