#pragma once

// One HTTP/1.1 request as this server reads it, and the answer it writes back.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace feedemulator {

struct THttpRequest
{
    QByteArray Method;
    QByteArray Target; // as sent: path and query
    QList<QPair<QByteArray, QByteArray>> Headers;
    QByteArray Body;
    QString PeerAddress;

    QByteArray Path() const;  // the target without its query
    QByteArray Query() const; // after '?', not decoded
    // The first header of that name (case-insensitive), if any.
    std::optional<QByteArray> Header(const QByteArray& name) const;
    bool IsWebSocketUpgrade() const;
};

struct THttpAnswer
{
    int Status = 200;
    QList<QPair<QByteArray, QByteArray>> Headers;
    QByteArray Body;
    bool Close = false; // the connection ends after this answer

    // The status line, the headers with Content-Length (and Connection), the body.
    QByteArray Serialise() const;
};

// Reads requests off the front of a connection's bytes, one at a time.
class THttpRequestReader
{
public:
    static constexpr qsizetype MaxHeadBytes = 16 * 1024;
    static constexpr qsizetype MaxBodyBytes = 1024 * 1024;

    enum class TResult
    {
        NeedMore,
        Complete,
        Invalid
    };

    // Looks at buffer without taking from it. Complete: *request holds the request and *used the
    // bytes it took. Invalid: *error says why (the connection should be answered 400 and closed).
    static TResult Read(const QByteArray& buffer, THttpRequest* request, qsizetype* used, QString* error);
    // Whether the head alone (up to the blank line) is in buffer.
    static bool HasHead(const QByteArray& buffer);
};

} // namespace feedemulator
