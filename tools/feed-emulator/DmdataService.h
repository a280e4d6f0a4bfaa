/*
 * Declares the service together with its settings and the pair of servers behind each region.
 * Construction starts the listeners, after which the ports can be read, telegrams or raw text
 * sent, and faults provoked by dropping connections, stopping pings or ignoring pongs. The table,
 * the connection list and the counters are shared by these calls without a lock, so they must be
 * made on the thread the object lives on.
 */
#pragma once

// DMDATA as the emulator plays it: the REST API on one TLS port and the WebSocket of each region
// on a port of its own, sharing one table of sockets.

#include "DmdataApi.h"
#include "DmdataConnection.h"
#include "DmdataSocketTable.h"
#include "EventRecord.h"
#include "TlsHttpListener.h"

#include <QList>
#include <QObject>
#include <QWebSocketServer>

#include <array>
#include <memory>
#include <optional>

namespace feedemulator {

// MaxConnections limits both regions together, not each one. SetPinging changes Ping while the
// service runs.
struct TDmdataServiceSettings
{
    std::string Key;
    int MaxConnections = 2;
    TDmdataPingRules Ping;
};

class TDmdataService : public QObject
{
    Q_OBJECT
public:
    static constexpr int Regions = 2; // 0 tokyo, 1 osaka

    // The record is kept by reference and must outlive the service.
    TDmdataService(const QSslConfiguration& tls, TDmdataServiceSettings settings, TEventRecord& record,
                   QObject* parent = nullptr);
    ~TDmdataService() override;

    quint16 ApiPort() const { return FApi.Port(); }
    // The region is not checked, so it must be 0 or 1.
    quint16 WebSocketPort(int region) const { return FRegions[static_cast<std::size_t>(region)]->Listener.Port(); }

    // Returns how many connections it went out on.
    int Send(const TDmdataTelegram& telegram, std::optional<int> onlyRegion);
    int SendRaw(const QByteArray& text, std::optional<int> onlyRegion);
    void Drop(std::optional<int> region);
    void SetPinging(bool on);
    // The count replaces what is left of an earlier one, so 0 stops the ignoring at once.
    void IgnorePongs(int count) { FPongsToIgnore = count; }

    int NotClosedSockets() const;
    std::vector<std::string> NotClosedAppNames() const;
    int Connections(int region) const;
    int PongsTaken() const { return FPongsTaken; }

private:
    struct TRegion
    {
        // The TLS configuration goes to the listener alone, which is why the WebSocket server runs
        // in non-secure mode.
        TRegion(const QSslConfiguration& tls, const QString& name)
            : Listener(tls), WebSockets(name, QWebSocketServer::NonSecureMode)
        {}
        TTlsHttpListener Listener;
        QWebSocketServer WebSockets;
    };

    void TakeWebSocket(int region);
    void Forget(TDmdataConnection* connection, int closeCode, const QString& reason);
    void CloseSocketConnection(int socketId);
    std::optional<THttpAnswer> CheckUpgrade(const THttpRequest& request) const;
    void RefuseAtStart(QWebSocket* socket, int region, const QString& message, TDmdataError code);

    TDmdataServiceSettings FSettings;
    TEventRecord& FRecord;
    TDmdataSocketTable FTable;
    TTlsHttpListener FApi;
    std::unique_ptr<TDmdataApi> FApiHandler;
    std::array<std::unique_ptr<TRegion>, Regions> FRegions;
    // Accepted connections only; refused sockets never enter the list.
    QList<TDmdataConnection*> FConnections;
    int FPongsToIgnore = 0;
    int FPongsTaken = 0;
};

} // namespace feedemulator
