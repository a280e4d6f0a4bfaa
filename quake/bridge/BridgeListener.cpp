#include "quake/bridge/BridgeListener.h"

#include "BridgeConnection.h"
#include "quake/TremlarkLog.h"

#include <QTcpSocket>

#include <stdexcept>

namespace tremlark::bridge {
namespace {

const QString Place = QStringLiteral("TBridgeListener.Listen");

} // namespace

TBridgeListener::TBridgeListener(const TListenAddress& address, std::string key, qint64 handledId, IBridgeSink& sink,
                                 QObject* parent)
    : QObject(parent), FKey(std::move(key)), FHandledId(handledId), FSink(sink)
{
    if (!FServer.listen(address.Address, address.Port))
        throw std::runtime_error(QStringLiteral("cannot listen for the bridge on %1: %2")
                                     .arg(AddressText(address.Address, address.Port), FServer.errorString())
                                     .toStdString());
    connect(&FServer, &QTcpServer::newConnection, this, &TBridgeListener::Accept);
}

TBridgeListener::~TBridgeListener()
{
    if (FConnection) {
        FConnection->Close();
        delete FConnection;
    }
}

QString TBridgeListener::State() const
{
    return FConnection ? QStringLiteral("connected from %1").arg(FConnection->Address())
                       : QStringLiteral("listening on %1").arg(AddressText(FServer.serverAddress(), Port()));
}

void TBridgeListener::Accept()
{
    while (QTcpSocket* socket = FServer.nextPendingConnection()) {
        // A bridge that reconnects at once after a drop comes before the drop was read, or
        // after its connection was refused and is closing.
        if (FConnection && !FConnection->StillUp()) {
            if (TBridgeConnection* gone = FConnection) {
                gone->Close();
                Ended(gone);
            }
        }
        // One that never showed the key gives way: whoever cannot send a frame under it must not
        // hold the one place and shut the real bridge out.
        if (FConnection && !FConnection->Proven()) {
            WriteInfoLog(Place,
                         QStringLiteral("the connection from %1 gave way to one from %2 before it sent a frame")
                             .arg(FConnection->Address(), AddressText(socket->peerAddress(), socket->peerPort())));
            if (TBridgeConnection* gone = FConnection) {
                gone->Close();
                Ended(gone);
            }
        }
        if (FConnection) {
            WriteErrorLog(Place,
                          QStringLiteral("refused a second bridge from %1: one is connected from %2")
                              .arg(AddressText(socket->peerAddress(), socket->peerPort()), FConnection->Address()));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        FConnection = new TBridgeConnection(
            socket, FKey, FHandledId, FSink, [this](TBridgeConnection* ended) { Ended(ended); }, this);
        FConnection->Start();
        emit StateChanged();
    }
}

void TBridgeListener::Ended(TBridgeConnection* connection)
{
    if (connection != FConnection)
        return;
    FConnection = nullptr;
    connection->deleteLater();
    emit StateChanged();
}

} // namespace tremlark::bridge
