#pragma once

// DMDATA.JP's REST API v2 as far as a WebSocket client needs it: socket.start (POST /v2/socket),
// socket.list (GET /v2/socket), socket.close (DELETE /v2/socket/:id) and contract.list
// (GET /v2/contract), with the API key checked and the documented error answers.

#include "DmdataSocketTable.h"
#include "HttpMessages.h"
#include "TokenBucket.h"

#include <functional>
#include <string>

namespace feedemulator {

struct TDmdataApiSettings
{
    std::string Key;
    int MaxConnections = 2;
    QString WebSocketBase; // "wss://127.0.0.1:PORT", the ticket's URL is made on it
};

class TDmdataApi
{
public:
    // closeSocket ends the WebSocket of a socket that socket.close closes.
    TDmdataApi(TDmdataSocketTable& table, TDmdataApiSettings settings, std::function<void(int socketId)> closeSocket);

    THttpAnswer Handle(const THttpRequest& request);

    // The documented error document: {"responseId","responseTime","status":"error","error":{...}}.
    static THttpAnswer Error(int status, const QString& message);

private:
    bool Authorised(const THttpRequest& request) const;
    THttpAnswer Start(const THttpRequest& request);
    THttpAnswer List(const THttpRequest& request);
    THttpAnswer Close(const QByteArray& idText);
    THttpAnswer Contracts() const;

    TDmdataSocketTable& FTable;
    TDmdataApiSettings FSettings;
    std::function<void(int)> FCloseSocket;
    TTokenBucket FLimit;
};

} // namespace feedemulator
