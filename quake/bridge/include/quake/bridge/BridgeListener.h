#pragma once

// The engine's end of the bridge link: a TCP listener on the engine's event loop that takes one
// bridge at a time, challenges it with a fresh nonce, checks every frame it sends, hands each
// message not handled before to the sink once, and acknowledges it once the sink kept it.

#include "quake/bridge/BridgeSink.h"
#include "quake/bridge/ListenAddress.h"

#include <QObject>
#include <QString>
#include <QTcpServer>

#include <memory>
#include <string>

namespace tremlark::bridge {

class TBridgeConnection;

class TBridgeListener : public QObject
{
    Q_OBJECT
public:
    // key: the link's 32 bytes; handledId: the highest message id earlier runs handled. Listens at
    // once; throws std::runtime_error when the address cannot be bound.
    TBridgeListener(const TListenAddress& address, std::string key, qint64 handledId, IBridgeSink& sink,
                    QObject* parent = nullptr);
    // Closes the bridge's connection, the acknowledgements written so far sent first.
    ~TBridgeListener() override;

    // "listening on ADDRESS" or "connected from ADDRESS".
    QString State() const;
    quint16 Port() const { return FServer.serverPort(); }
    qint64 HandledId() const { return FHandledId; }

signals:
    void StateChanged();

private:
    void Accept();
    void Ended(TBridgeConnection* connection);

    QTcpServer FServer;
    const std::string FKey;
    qint64 FHandledId;
    IBridgeSink& FSink;
    TBridgeConnection* FConnection = nullptr; // a child; one at a time
};

} // namespace tremlark::bridge
