/*
 * Serves history requests and WebSocket clients on one TLS port: the listener answers plain
 * requests through Handle and passes upgrades to FWebSockets, whose new connections TakeWebSocket
 * collects in FSockets. Push sends a text to those sockets and offers it to FHistory, from which
 * the history answers are built. Requests that reach Handle, pushes, opens and closes leave
 * entries in FRecord. A live socket leaves FSockets through its own disconnect or through Drop,
 * and whichever removes it writes the close entry.
 */
#include "P2pquakeService.h"

#include "EmulatorLog.h"

#include <QWebSocket>

#include <chrono>
#include <exception>

namespace feedemulator {
namespace {

const char* const Service = "p2pquake";

THttpAnswer Plain(int status, const QByteArray& text)
{
    return {status, {{"Content-Type", "text/plain; charset=utf-8"}}, text + '\n', false};
}

} // namespace

TP2pquakeService::TP2pquakeService(const QSslConfiguration& tls, TEventRecord& record, QObject* parent)
    : QObject(parent), FRecord(record), FListener(tls),
      FWebSockets(QStringLiteral("p2pquake"), QWebSocketServer::NonSecureMode),
      FLimit(HistoryRequestsPerMinute, std::chrono::minutes(1))
{
    FListener.SetHandler([this](const THttpRequest& request) {
        THttpAnswer answer = Handle(request);
        FRecord.Write({{"event", "request"},
                       {"service", Service},
                       {"method", request.Method.toStdString()},
                       {"path", request.Path().toStdString()},
                       {"query", request.Query().toStdString()},
                       {"status", answer.Status}});
        return answer;
    });
    // Runs before the upgrade: an answer refuses it, nullopt lets FWebSockets take the connection.
    // The path must match exactly, so "/v2/ws/" gets the 404.
    FListener.SetWebSocketServer(&FWebSockets, [](const THttpRequest& request) -> std::optional<THttpAnswer> {
        if (request.Path() != "/v2/ws")
            return Plain(404, "Not Found");
        return std::nullopt;
    });
    connect(&FWebSockets, &QWebSocketServer::newConnection, this, &TP2pquakeService::TakeWebSocket);
    // Comes last, so the handler and the upgrade check are in place before the first client can
    // connect. A port that cannot be opened throws out of the constructor.
    FListener.Listen();
}

TP2pquakeService::~TP2pquakeService()
{
    for (QWebSocket* socket : QList<QWebSocket*>(FSockets)) {
        // Cut off before the abort, which would otherwise emit disconnected and run the closing
        // lambda on a half-destroyed object. The sockets themselves are children of this object
        // and go with it.
        disconnect(socket, nullptr, this, nullptr);
        socket->abort();
    }
}

THttpAnswer TP2pquakeService::Handle(const THttpRequest& request)
{
    if (request.Path() == "/v2/history") {
        if (request.Method != "GET")
            return Plain(405, "Method Not Allowed");
        return History(request);
    }
    return Plain(404, "Not Found");
}

THttpAnswer TP2pquakeService::History(const THttpRequest& request)
{
    // Counted before any check, so requests answered 429 or 400 are in HistoryRequests too.
    ++FHistoryRequests;
    // A forced refusal short-circuits Take and so uses no place in the window. After
    // RefuseHistory(2) the next two requests get 429 with Retry-After 1, and the third is judged
    // by FLimit. A malformed query further down has already used its place.
    if (FRefusals > 0 || !FLimit.Take()) {
        const bool forced = FRefusals > 0;
        if (forced)
            --FRefusals;
        // The service documents the 429 but no header; Retry-After is the standard one.
        const int wait = forced ? 1 : FLimit.SecondsUntilFree();
        THttpAnswer answer = Plain(429, "Too Many Requests");
        answer.Headers.append({"Retry-After", QByteArray::number(wait)});
        return answer;
    }
    const auto query = TP2pquakeHistory::ParseQuery(request.Query());
    if (!query)
        return Plain(400, "Bad Request");
    return {200,
            {{"Content-Type", "application/json; charset=utf-8"}},
            QByteArray::fromStdString(FHistory.Answer(*query)),
            false};
}

void TP2pquakeService::TakeWebSocket()
{
    while (QWebSocket* socket = FWebSockets.nextPendingConnection()) {
        socket->setParent(this);
        FSockets.append(socket);
        // The service takes nothing from its clients; whatever they send is ignored.
        connect(socket, &QWebSocket::disconnected, this, [this, socket] {
            // Nothing removed means the socket has already left the list, so its close is not
            // recorded twice.
            if (!FSockets.removeAll(socket))
                return;
            FRecord.Write(
                {{"event", "ws-close"}, {"service", Service}, {"code", static_cast<int>(socket->closeCode())}});
            // Deferred because this runs inside a signal of the socket itself.
            socket->deleteLater();
        });
        FRecord.Write({{"event", "ws-open"}, {"service", Service}});
    }
}

void TP2pquakeService::Push(const std::string& json)
{
    // Written even when nobody is connected (connections is then 0); the id is added only when the
    // object has one that is a string.
    nlohmann::ordered_json event{{"event", "sent"}, {"service", Service}};
    try {
        FHistory.Add(json);
        const auto object = nlohmann::json::parse(json);
        if (object.contains("id") && object["id"].is_string())
            event["id"] = object["id"];
    } catch (const std::invalid_argument&) {
        // Not an object: pushed as garbage, never kept.
    }
    const QString text = QString::fromStdString(json);
    for (QWebSocket* socket : std::as_const(FSockets))
        socket->sendTextMessage(text);
    event["connections"] = FSockets.size();
    FRecord.Write(event);
}

void TP2pquakeService::AddHistory(const std::string& json)
{
    FHistory.Add(json);
    FRecord.Write({{"event", "history-added"}, {"service", Service}});
}

void TP2pquakeService::Drop()
{
    // Walks a copy, since the loop removes from FSockets. Disconnecting before the abort keeps the
    // closing lambda out, so the one entry written is the "dropped" one below.
    for (QWebSocket* socket : QList<QWebSocket*>(FSockets)) {
        FSockets.removeAll(socket);
        disconnect(socket, nullptr, this, nullptr);
        socket->abort();
        socket->deleteLater();
        FRecord.Write({{"event", "ws-close"}, {"service", Service}, {"code", 0}, {"reason", "dropped"}});
    }
}

} // namespace feedemulator
