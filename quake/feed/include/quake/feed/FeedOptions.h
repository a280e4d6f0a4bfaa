#pragma once

// Where the feeds connect and how patiently: the providers' hosts (overridden by the environment,
// so that tests and scripts point them at the feed emulator) and the rhythm of their connections.

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

namespace tremlark::feed {

struct TFeedOptions
{
    QString DmdataApiHost = QStringLiteral("https://api.dmdata.jp");
    // One connection through each: "tokyo" and "osaka".
    QStringList DmdataWsHosts = {QStringLiteral("wss://ws-tokyo.api.dmdata.jp"),
                                 QStringLiteral("wss://ws-osaka.api.dmdata.jp")};
    QString P2pquakeHost = QStringLiteral("https://api.p2pquake.net");
    // DMDATA's appName: the sockets an earlier run of this name left open are closed at Start.
    // Named after the machine, so that two machines on one contract never close each other's.
    QString AppName = QStringLiteral("Tremlark");

    // The providers' heartbeats: a connection that brings nothing for twice this is dropped.
    // DMDATA pings every connection; P2P has no heartbeat of its own, so the feed pings it.
    std::chrono::milliseconds DmdataHeartbeat{60000};
    std::chrono::milliseconds P2pquakeHeartbeat{60000};
    // A connection up this long has held: the pauses before a reconnect start again.
    std::chrono::milliseconds HeldAfter{10000};
    // Each request of the REST and history endpoints.
    std::chrono::milliseconds RequestLimit{10000};
    // What Stop waits for the sockets to be closed at the service.
    std::chrono::milliseconds StopWait{3000};
    // History requests are spaced by at least this (P2P allows 60 a minute).
    std::chrono::milliseconds HistorySpacing{1000};
    std::function<double()> BackoffRandom; // for the reconnect pauses; empty: the system's
};

// The defaults with WRENPOST_DMDATA_API_HOST, WRENPOST_DMDATA_WS_HOSTS (comma-separated) and
// WRENPOST_P2PQUAKE_HOST put in. Throws std::runtime_error for a value that is not a host
// ("https://host[:port]", the WebSocket hosts "wss://host[:port]").
TFeedOptions FeedOptionsFromEnvironment();
// "Tremlark@" and the machine's host name, within the service's 24 bytes.
QString MachineAppName();

} // namespace tremlark::feed
