/*
 * Accepts TLS connections and tracks each in FSessions until it closes or is handed on. ReadFrom
 * looks at the buffered bytes, answers complete requests through FHandler one after another, and
 * passes WebSocket upgrades to FWebSockets. Membership in FSessions means this class owns the
 * connection: Forget ends that and cuts the signals, and whoever calls it must then close, delete
 * or hand over the socket.
 */
#include "TlsHttpListener.h"

#include "EmulatorLog.h"

#include <QHostAddress>
#include <QSslSocket>
#include <QWebSocketServer>

#include <exception>
#include <stdexcept>

namespace feedemulator {

TTlsHttpListener::TTlsHttpListener(const QSslConfiguration& tls, QObject* parent) : QObject(parent)
{
    FServer.setSslConfiguration(tls);
    // QSslServer queues a connection only once its TLS handshake is done, so TakePending gets
    // sockets ready for HTTP.
    connect(&FServer, &QTcpServer::pendingConnectionAvailable, this, &TTlsHttpListener::TakePending);
}

TTlsHttpListener::~TTlsHttpListener()
{
    AbortAll();
}

quint16 TTlsHttpListener::Listen(quint16 port)
{
    if (!FServer.listen(QHostAddress::LocalHost, port))
        throw std::runtime_error("cannot listen on 127.0.0.1: " + FServer.errorString().toStdString());
    return FServer.serverPort();
}

quint16 TTlsHttpListener::Port() const
{
    return FServer.serverPort();
}

void TTlsHttpListener::SetWebSocketServer(QWebSocketServer* server, TUpgradeCheck check)
{
    FWebSockets = server;
    FUpgradeCheck = std::move(check);
}

void TTlsHttpListener::AbortAll()
{
    // A copy of the keys, because Forget removes from FSessions during the loop.
    const auto sockets = FSessions.keys();
    for (QSslSocket* socket : sockets) {
        Forget(socket);
        socket->abort();
        socket->deleteLater();
    }
}

void TTlsHttpListener::TakePending()
{
    while (FServer.hasPendingConnections()) {
        auto* socket = qobject_cast<QSslSocket*>(FServer.nextPendingConnection());
        if (!socket)
            continue;
        FSessions.insert(socket, {});
        connect(socket, &QIODevice::readyRead, this, [this, socket] { ReadFrom(socket); });
        connect(socket, &QAbstractSocket::disconnected, this, [this, socket] {
            if (FSessions.contains(socket)) {
                Forget(socket);
                socket->deleteLater();
            }
        });
        // Bytes that arrived before readyRead was connected would raise no new signal, so they are
        // read now.
        if (socket->bytesAvailable() > 0)
            ReadFrom(socket);
    }
}

void TTlsHttpListener::Forget(QSslSocket* socket)
{
    FSessions.remove(socket);
    disconnect(socket, nullptr, this, nullptr);
}

void TTlsHttpListener::AnswerAndMaybeClose(QSslSocket* socket, const THttpAnswer& answer)
{
    socket->write(answer.Serialise());
    if (answer.Close) {
        // Forgotten first, so bytes that arrive during the close start no further request and the
        // loop in ReadFrom ends. disconnectFromHost still sends what was written before it closes.
        Forget(socket);
        socket->disconnectFromHost();
        connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void TTlsHttpListener::ReadFrom(QSslSocket* socket)
{
    try {
        // Peeked rather than read, so that an upgrade request is still there for the WebSocket server.
        while (FSessions.contains(socket) && socket->bytesAvailable() > 0) {
            // Parsing starts from the first unread byte each time; an incomplete request stays in
            // the socket and is looked at again, whole, when more arrives.
            const QByteArray buffer = socket->peek(socket->bytesAvailable());
            THttpRequest request;
            qsizetype used = 0;
            QString error;
            const auto result = THttpRequestReader::Read(buffer, &request, &used, &error);
            if (result == THttpRequestReader::TResult::Invalid) {
                LogError("TTlsHttpListener.ReadFrom", error);
                THttpAnswer refusal{400, {{"Content-Type", "text/plain"}}, error.toUtf8() + "\n", true};
                // Takes the whole buffer, not just a request's length; together with the closing
                // answer this means nothing after the bad bytes is parsed.
                socket->read(buffer.size());
                AnswerAndMaybeClose(socket, refusal);
                return;
            }
            if (result == THttpRequestReader::TResult::NeedMore) {
                // A client that waits for "100 Continue" before its body is told to go on.
                TSession& session = FSessions[socket];
                // The same head is seen again on every readyRead until the body is complete, so
                // the flag keeps the interim answer to one per request. It is cleared once the
                // request has been consumed.
                if (!session.ContinueSent && THttpRequestReader::HasHead(buffer) && buffer.contains("100-continue")) {
                    session.ContinueSent = true;
                    socket->write("HTTP/1.1 100 Continue\r\n\r\n");
                }
                return;
            }
            request.PeerAddress = socket->peerAddress().toString();
            if (request.IsWebSocketUpgrade() && FWebSockets) {
                // Without a check every upgrade is let through. A refusal always closes the
                // connection, whatever the check put in Close.
                if (auto refusal = FUpgradeCheck ? FUpgradeCheck(request) : std::nullopt) {
                    socket->read(used);
                    refusal->Close = true;
                    AnswerAndMaybeClose(socket, *refusal);
                    return;
                }
                // From here the WebSocket server reads the socket; our readyRead handler must not
                // take bytes from it, nor AbortAll cut it.
                Forget(socket);
                FWebSockets->handleConnection(socket);
                return;
            }
            socket->read(used);
            FSessions[socket].ContinueSent = false;
            // Stays as it is when no handler is set. A handler that throws costs its client a 500
            // but not the connection.
            THttpAnswer answer{404, {}, {}, false};
            try {
                if (FHandler)
                    answer = FHandler(request);
            } catch (const std::exception& error) {
                LogError("TTlsHttpListener.ReadFrom", QString::fromUtf8(error.what()));
                answer = THttpAnswer{500, {{"Content-Type", "text/plain"}}, "internal error\n", false};
            }
            AnswerAndMaybeClose(socket, answer);
        }
    } catch (const std::exception& error) {
        LogError("TTlsHttpListener.ReadFrom", QString::fromUtf8(error.what()));
        Forget(socket);
        socket->abort();
        socket->deleteLater();
    }
}

} // namespace feedemulator
