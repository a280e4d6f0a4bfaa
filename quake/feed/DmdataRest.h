#pragma once

// DMDATA's REST calls that its WebSocket needs (socket.start, socket.list, socket.close), each one
// request under a time limit with the API key as the Basic user name. They block: run them off the
// event loop's thread.

#include <QString>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <string>

namespace tremlark::feed {

struct TDmdataAnswer
{
    long Status = 0; // 0: no answer
    QString Failure; // why there was no answer, or the service's error message
    bool Ok() const { return Status >= 200 && Status <= 299; }
    bool KeyRefused() const { return Status == 401 || Status == 403; }
    // For a log line: "401 Authorization required." or "no answer: ...".
    QString Text() const;
};

struct TDmdataTicket : TDmdataAnswer
{
    QString SocketId;      // the WebSocket's id, for socket.close
    QUrl Url;              // with the ticket in its query: never logged
    QStringList Protocols; // the subprotocols to offer
};

struct TDmdataSocketList : TDmdataAnswer
{
    QStringList Ids; // sockets of the app name not closed yet (open or waiting)
};

struct TDmdataSocketRequest
{
    QString Classification; // "eew.forecast"
    bool Test = false;      // test telegrams too
    QString AppName;
};

class TDmdataRest
{
public:
    // apiHost: "https://host[:port]"; abort (may be null) ends a running request within a second.
    TDmdataRest(QString apiHost, QString apiKey, std::chrono::milliseconds limit, const std::atomic<bool>* abort);

    TDmdataTicket StartSocket(const TDmdataSocketRequest& request) const;
    TDmdataSocketList OpenSockets(const QString& appName) const;
    // A socket already closed (404) counts as closed.
    TDmdataAnswer CloseSocket(const QString& id) const;
    // A cap on the requests from now on.
    void SetLimit(std::chrono::milliseconds limit) { FLimit = limit; }

private:
    QString FApiHost;
    std::string FKey;
    std::chrono::milliseconds FLimit;
    const std::atomic<bool>* FAbort;
};

} // namespace tremlark::feed
