#pragma once

// The "[Bridge]" section of the settings file: whether the engine listens for the bridge beside a
// receiver on another machine, and where; the link's key is kept apart, protected.

#include <QString>

namespace tremlark::bridge {

struct TBridgeSettings
{
    bool Enabled = false;
    // HOST:PORT with HOST an address ("[::1]:47610" for IPv6); this machine alone by default.
    QString Listen = QStringLiteral("127.0.0.1:47610");
};

// The link's key, 64 hex digits, protected and owner-only beside the token documents.
inline constexpr char BridgeKeyFileName[] = "BridgeKey.txt";

} // namespace tremlark::bridge
