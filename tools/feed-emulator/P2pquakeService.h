#pragma once

// P2P地震情報's API v2 on one TLS port: the WebSocket /v2/ws that pushes JSON objects and the
// history GET /v2/history, under the documented limit of 60 requests a minute.

#include "EventRecord.h"
#include "P2pquakeHistory.h"
#include "SlidingWindowLimit.h"
#include "TlsHttpListener.h"

#include <QList>
#include <QObject>
#include <QWebSocketServer>

class QWebSocket;

namespace feedemulator {

class TP2pquakeService : public QObject
{
    Q_OBJECT
public:
    static constexpr int HistoryRequestsPerMinute = 60; // documented, per address

    TP2pquakeService(const QSslConfiguration& tls, TEventRecord& record, QObject* parent = nullptr);
    ~TP2pquakeService() override;

    quint16 Port() const { return FListener.Port(); }

    void Push(const std::string& json); // to every connection; an object is kept in the history
    void AddHistory(const std::string& json);
    void Drop();
    void RefuseHistory(int count) { FRefusals = count; }

    int Connections() const { return static_cast<int>(FSockets.size()); }
    int HistoryRequests() const { return FHistoryRequests; }

private:
    THttpAnswer Handle(const THttpRequest& request);
    THttpAnswer History(const THttpRequest& request);
    void TakeWebSocket();

    TEventRecord& FRecord;
    TTlsHttpListener FListener;
    QWebSocketServer FWebSockets;
    QList<QWebSocket*> FSockets;
    TP2pquakeHistory FHistory;
    TSlidingWindowLimit FLimit;
    int FRefusals = 0;
    int FHistoryRequests = 0;
};

} // namespace feedemulator
