/*
 * Runs the emulated DMDATA service: a REST listener and one WebSocket listener for each region,
 * all working on one socket table. A client's WebSocket presents the ticket of a table entry; if
 * it is accepted, the entry is marked open and a connection object joins the list, where it stays
 * until its Closed signal leads to Forget. Sending, dropping and closing walk that list, while the
 * table entry decides which telegrams a connection takes. Requests, refusals, pings, pongs, sends
 * and closings are written to the event record.
 */
#include "DmdataService.h"

#include "EmulatorLog.h"

#include <QUrlQuery>
#include <QWebSocket>

#include <exception>

namespace feedemulator {
namespace {

const char* const Service = "dmdata";
const QString Subprotocol = QStringLiteral("dmdata.v2");

} // namespace

TDmdataService::TDmdataService(const QSslConfiguration& tls, TDmdataServiceSettings settings, TEventRecord& record,
                               QObject* parent)
    : QObject(parent), FSettings(std::move(settings)), FRecord(record), FApi(tls)
{
    FApi.Listen();
    for (int region = 0; region < Regions; ++region) {
        auto& slot = FRegions[static_cast<std::size_t>(region)];
        slot = std::make_unique<TRegion>(tls, region == 0 ? QStringLiteral("tokyo") : QStringLiteral("osaka"));
        slot->WebSockets.setSupportedSubprotocols({Subprotocol});
        slot->Listener.SetWebSocketServer(&slot->WebSockets,
                                          [this](const THttpRequest& request) { return CheckUpgrade(request); });
        // Requests that reach this handler on a region's port get a 404, since the port serves
        // nothing but the WebSocket.
        slot->Listener.SetHandler(
            [](const THttpRequest&) { return TDmdataApi::Error(404, QStringLiteral("Not found.")); });
        connect(&slot->WebSockets, &QWebSocketServer::newConnection, this, [this, region] { TakeWebSocket(region); });
        slot->Listener.Listen();
    }
    // The URL needs the port of region 0, so this must come after the loop that starts the region
    // listeners; before it, FRegions holds only null pointers.
    TDmdataApiSettings apiSettings{FSettings.Key, FSettings.MaxConnections,
                                   QStringLiteral("wss://127.0.0.1:%1").arg(WebSocketPort(0))};
    // The callback lets the API end a WebSocket by socket id, without access to the list of
    // connections.
    FApiHandler =
        std::make_unique<TDmdataApi>(FTable, apiSettings, [this](int socketId) { CloseSocketConnection(socketId); });
    FApi.SetHandler([this](const THttpRequest& request) {
        // The request is handled first because its record line carries the resulting status. The
        // line is written before the answer is handed back.
        THttpAnswer answer = FApiHandler->Handle(request);
        FRecord.Write({{"event", "request"},
                       {"service", Service},
                       {"method", request.Method.toStdString()},
                       {"path", request.Path().toStdString()},
                       {"status", answer.Status}});
        return answer;
    });
}

TDmdataService::~TDmdataService()
{
    // The loop runs over a copy, here and in the other methods that drop, close or send, because a
    // connection that ends can reach Forget, which removes it from FConnections. Dropping in the
    // destructor's body means that the table and the other members still exist at that time.
    for (TDmdataConnection* connection : QList<TDmdataConnection*>(FConnections))
        connection->Drop();
}

// Only the path decides here. Returning no answer lets the upgrade go ahead.
std::optional<THttpAnswer> TDmdataService::CheckUpgrade(const THttpRequest& request) const
{
    if (request.Path() != "/v2/websocket")
        return TDmdataApi::Error(404, QStringLiteral("Not found."));
    return std::nullopt; // the ticket is checked once the WebSocket is open, where its errors are sent
}

// The error frame has to go out before the close, as nothing can be sent afterwards. A refused
// socket gets no TDmdataConnection, so Forget never runs for it; a caller that has already taken a
// table entry must close that entry itself.
void TDmdataService::RefuseAtStart(QWebSocket* socket, int region, const QString& message, TDmdataError code)
{
    FRecord.Write({{"event", "ws-refused"},
                   {"service", Service},
                   {"region", region},
                   {"code", static_cast<int>(code)},
                   {"reason", message.toStdString()}});
    socket->sendTextMessage(QString::fromUtf8(DmdataErrorFrame(message, code, true)));
    socket->close(static_cast<QWebSocketProtocol::CloseCode>(static_cast<int>(code)), message);
    connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
}

void TDmdataService::TakeWebSocket(int region)
{
    QWebSocketServer& server = FRegions[static_cast<std::size_t>(region)]->WebSockets;
    // One signal may find several sockets pending, so the queue is emptied until it returns null.
    // The continue statements below go on to the next client.
    while (QWebSocket* socket = server.nextPendingConnection()) {
        try {
            socket->setParent(this);
            const QUrlQuery query(socket->requestUrl());
            const QString ticket = query.queryItemValue(QStringLiteral("ticket"), QUrl::FullyDecoded);
            if (ticket.isEmpty()) {
                RefuseAtStart(socket, region, QStringLiteral("The ticket is required."),
                              TDmdataError::MissingParameter);
                continue;
            }
            // This call spends the ticket whatever the later checks say, so the client cannot try
            // again with it. That is why the refusals further down close the table entry first:
            // otherwise it would stay "waiting" for good and be counted by NotClosedSockets.
            TDmdataSocket* dmdataSocket = FTable.UseTicket(ticket);
            if (!dmdataSocket) {
                RefuseAtStart(socket, region, QStringLiteral("The ticket is not valid."), TDmdataError::NoTicket);
                continue;
            }
            if (socket->subprotocol() != Subprotocol) {
                FTable.Close(*dmdataSocket);
                RefuseAtStart(socket, region, QStringLiteral("The protocol dmdata.v2 is required."),
                              TDmdataError::MissingParameter);
                continue;
            }
            // The entry at hand is still "waiting" and so not in the count, which covers both
            // regions together. With a maximum of 2, one open connection lets this one in (1 < 2),
            // while two open ones refuse it (2 >= 2).
            if (FTable.OpenConnections() >= FSettings.MaxConnections) {
                FTable.Close(*dmdataSocket);
                RefuseAtStart(socket, region, QStringLiteral("The maximum number of simultaneous connections is full."),
                              TDmdataError::ConnectionsFull);
                continue;
            }
            // From here on the entry counts as an open connection, until it is closed in the
            // table.
            dmdataSocket->Status = QStringLiteral("open");
            dmdataSocket->Region = region;
            dmdataSocket->IpAddress = socket->peerAddress().toString();
            auto* connection = new TDmdataConnection(socket, region, *dmdataSocket, FSettings.Ping, this);
            // The counter belongs to the service, not to one connection, so pongs from either
            // region use it up. After IgnorePongs(2) the first two calls return true and leave 1,
            // then 0; the third returns false.
            connection->IgnoreNextPong = [this] {
                if (FPongsToIgnore <= 0)
                    return false;
                --FPongsToIgnore;
                return true;
            };
            connection->PongTaken = [this, connection] {
                ++FPongsTaken;
                // The time stored as the socket's ping is that of the last pong taken, not the
                // time a ping was sent.
                if (TDmdataSocket* owner = FTable.Find(connection->SocketId()))
                    owner->Ping = QDateTime::currentDateTimeUtc();
                FRecord.Write({{"event", "pong"}, {"service", Service}, {"region", connection->Region()}});
            };
            connection->PingSent = [this, connection](const QString& pingId) {
                FRecord.Write({{"event", "ping"},
                               {"service", Service},
                               {"region", connection->Region()},
                               {"pingId", pingId.toStdString()}});
            };
            connect(
                connection, &TDmdataConnection::Closed, this,
                [this, connection](int closeCode, const QString& reason) { Forget(connection, closeCode, reason); });
            FConnections.append(connection);
            FRecord.Write(
                {{"event", "ws-open"}, {"service", Service}, {"region", region}, {"socketId", dmdataSocket->Id}});
        } catch (const std::exception& error) {
            // A failure costs only the client that caused it: its socket is aborted and the loop
            // goes on. Letting the exception out would send it through Qt's signal delivery, which
            // does not support that.
            LogError("TDmdataService.TakeWebSocket", QString::fromUtf8(error.what()));
            socket->abort();
            socket->deleteLater();
        }
    }
}

// Runs from the connection's own Closed signal, so the object is released with deleteLater;
// deleting it at once would destroy it while it is still emitting. If the table entry is already
// closed, Close leaves its first end time alone.
void TDmdataService::Forget(TDmdataConnection* connection, int closeCode, const QString& reason)
{
    FConnections.removeAll(connection);
    if (TDmdataSocket* socket = FTable.Find(connection->SocketId()))
        FTable.Close(*socket);
    FRecord.Write({{"event", "ws-close"},
                   {"service", Service},
                   {"region", connection->Region()},
                   {"code", closeCode},
                   {"reason", reason.toStdString()}});
    connection->deleteLater();
}

// A socket still waiting for its WebSocket has no connection, so nothing happens for it here. For
// a connected one, the table entry is closed by way of the Closed signal and Forget.
void TDmdataService::CloseSocketConnection(int socketId)
{
    for (TDmdataConnection* connection : QList<TDmdataConnection*>(FConnections))
        if (connection->SocketId() == socketId)
            connection->CloseWithError(QStringLiteral("The socket was closed by the user."),
                                       TDmdataError::ClosedByUser);
}

// The frame is built once, before the loop: a document that is not a JSON object throws before
// anything is sent, and every receiver gets the same text and id. Connections whose socket did not
// ask for the classification, or for test telegrams, are passed over, so the result can be 0.
int TDmdataService::Send(const TDmdataTelegram& telegram, std::optional<int> onlyRegion)
{
    const TDmdataDataFrame frame = DmdataDataFrame(telegram);
    int sent = 0;
    for (TDmdataConnection* connection : QList<TDmdataConnection*>(FConnections)) {
        if (onlyRegion && connection->Region() != *onlyRegion)
            continue;
        const TDmdataSocket* socket = FTable.Find(connection->SocketId());
        if (!socket || !socket->Takes(QString::fromStdString(telegram.Classification), telegram.Test))
            continue;
        connection->SendText(frame.Text);
        ++sent;
        FRecord.Write({{"event", "sent"},
                       {"service", Service},
                       {"region", connection->Region()},
                       {"id", frame.Id.toStdString()}});
    }
    return sent;
}

// Unlike Send, this neither checks the text nor consults the table, so malformed frames go out
// too, and to sockets that did not ask for the classification.
int TDmdataService::SendRaw(const QByteArray& text, std::optional<int> onlyRegion)
{
    int sent = 0;
    for (TDmdataConnection* connection : QList<TDmdataConnection*>(FConnections)) {
        if (onlyRegion && connection->Region() != *onlyRegion)
            continue;
        connection->SendText(text);
        ++sent;
        FRecord.Write(
            {{"event", "sent-raw"}, {"service", Service}, {"region", connection->Region()}, {"bytes", text.size()}});
    }
    return sent;
}

void TDmdataService::Drop(std::optional<int> region)
{
    for (TDmdataConnection* connection : QList<TDmdataConnection*>(FConnections))
        if (!region || connection->Region() == *region)
            connection->Drop();
}

void TDmdataService::SetPinging(bool on)
{
    // The choice is also kept in the settings, because connections opened later are built from
    // them.
    FSettings.Ping.Pinging = on;
    for (TDmdataConnection* connection : std::as_const(FConnections))
        connection->SetPinging(on);
}

int TDmdataService::NotClosedSockets() const
{
    return static_cast<int>(FTable.NotClosed().size());
}

// A socket without an app name adds an empty string, so the list is as long as NotClosedSockets
// says.
std::vector<std::string> TDmdataService::NotClosedAppNames() const
{
    std::vector<std::string> names;
    for (const TDmdataSocket* socket : FTable.NotClosed())
        names.push_back(socket->AppName ? socket->AppName->toStdString() : std::string());
    return names;
}

// The IsOpen test leaves out a connection that has ended but is still in the list.
int TDmdataService::Connections(int region) const
{
    int count = 0;
    for (const TDmdataConnection* connection : FConnections)
        if (connection->Region() == region && connection->IsOpen())
            ++count;
    return count;
}

} // namespace feedemulator
