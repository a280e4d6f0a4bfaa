#pragma once

// One TLS port on 127.0.0.1 that answers plain HTTP/1.1 requests itself and hands WebSocket
// upgrade requests, still unread, to a QWebSocketServer, so that both share the port.

#include "HttpMessages.h"

#include <QHash>
#include <QObject>
#include <QSslConfiguration>
#include <QSslServer>

#include <functional>
#include <optional>

class QSslSocket;
class QWebSocketServer;

namespace feedemulator {

class TTlsHttpListener : public QObject
{
    Q_OBJECT
public:
    using THandler = std::function<THttpAnswer(const THttpRequest&)>;
    // Looks at an upgrade request first: an answer refuses it, none lets the WebSocket server take it.
    using TUpgradeCheck = std::function<std::optional<THttpAnswer>(const THttpRequest&)>;

    TTlsHttpListener(const QSslConfiguration& tls, QObject* parent = nullptr);
    ~TTlsHttpListener() override;

    // Listens on 127.0.0.1 (a free port when 0); throws std::runtime_error when it cannot.
    quint16 Listen(quint16 port = 0);
    quint16 Port() const;

    void SetHandler(THandler handler) { FHandler = std::move(handler); }
    void SetWebSocketServer(QWebSocketServer* server, TUpgradeCheck check);
    // Closes the connections not handed on, at once and without an answer.
    void AbortAll();

private:
    void TakePending();
    void ReadFrom(QSslSocket* socket);
    void Forget(QSslSocket* socket);
    void AnswerAndMaybeClose(QSslSocket* socket, const THttpAnswer& answer);

    struct TSession
    {
        bool ContinueSent = false;
    };

    QSslServer FServer;
    THandler FHandler;
    QWebSocketServer* FWebSockets = nullptr;
    TUpgradeCheck FUpgradeCheck;
    QHash<QSslSocket*, TSession> FSessions;
};

} // namespace feedemulator
