#pragma once

#include <QHostAddress>
#include <QString>

#include <optional>

namespace tremlark::bridge {

struct TListenAddress
{
    QHostAddress Address;
    quint16 Port = 0; // 0: one the system picks
};

// "HOST:PORT" of the settings file: an IPv4 address, or an IPv6 one in brackets, and a port up to
// 65535; blanks around it allowed. Nothing for anything else (a host name included: the listener
// binds to an address of this machine, never to what a name service says).
std::optional<TListenAddress> ReadListenAddress(const QString& text);

// The address as the log lines name it: "127.0.0.1:47610", "[::1]:47610".
QString AddressText(const QHostAddress& address, quint16 port);

} // namespace tremlark::bridge
