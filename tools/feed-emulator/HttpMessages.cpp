/*
 * Parses HTTP/1.x requests out of a connection's byte buffer and turns answers into bytes. Read
 * keeps nothing between calls and starts at the first byte each time: on NeedMore the caller keeps
 * the bytes, appends what arrives and calls again, and on Complete it removes the used bytes
 * itself, so that a following request comes to the front. The request and the used count are
 * written only on Complete, the error text only on Invalid.
 */
#include "HttpMessages.h"

#include <QMap>

namespace feedemulator {
namespace {

QByteArray ReasonPhrase(int status)
{
    static const QMap<int, QByteArray> phrases = {{100, "Continue"},
                                                  {200, "OK"},
                                                  {204, "No Content"},
                                                  {400, "Bad Request"},
                                                  {401, "Unauthorized"},
                                                  {402, "Payment Required"},
                                                  {403, "Forbidden"},
                                                  {404, "Not Found"},
                                                  {405, "Method Not Allowed"},
                                                  {409, "Conflict"},
                                                  {413, "Payload Too Large"},
                                                  {429, "Too Many Requests"},
                                                  {431, "Request Header Fields Too Large"},
                                                  {500, "Internal Server Error"},
                                                  {501, "Not Implemented"}};
    // A status outside the table still gets a phrase, so 502 is sent as "HTTP/1.1 502 Status".
    return phrases.value(status, "Status");
}

bool IsToken(const QByteArray& text)
{
    if (text.isEmpty())
        return false;
    // Where char is signed, bytes above 127 are negative and fail the first test; where it is
    // unsigned, the second one catches them.
    for (char c : text)
        if (c <= ' ' || c >= 127 || c == ':')
            return false;
    return true;
}

} // namespace

QByteArray THttpRequest::Path() const
{
    const qsizetype question = Target.indexOf('?');
    return question < 0 ? Target : Target.left(question);
}

QByteArray THttpRequest::Query() const
{
    // Only the first '?' divides the target: "/a?b?c" has the path "/a" and the query "b?c". A
    // target without '?' and one that ends in it both give an empty query.
    const qsizetype question = Target.indexOf('?');
    return question < 0 ? QByteArray() : Target.mid(question + 1);
}

std::optional<QByteArray> THttpRequest::Header(const QByteArray& name) const
{
    for (const auto& [headerName, value] : Headers)
        if (headerName.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return std::nullopt;
}

bool THttpRequest::IsWebSocketUpgrade() const
{
    const auto upgrade = Header("Upgrade");
    return upgrade && upgrade->trimmed().compare("websocket", Qt::CaseInsensitive) == 0;
}

// Content-Length and Connection are derived from Body and Close, so Headers should not hold them
// or they would go out twice. The length is written for an empty body too, since on a connection
// kept open it tells the client where the answer ends.
QByteArray THttpAnswer::Serialise() const
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(Status) + ' ' + ReasonPhrase(Status) + "\r\n";
    for (const auto& [name, value] : Headers)
        out += name + ": " + value + "\r\n";
    out += "Content-Length: " + QByteArray::number(Body.size()) + "\r\n";
    out += Close ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
    out += "\r\n";
    out += Body;
    return out;
}

bool THttpRequestReader::HasHead(const QByteArray& buffer)
{
    return buffer.indexOf("\r\n\r\n") >= 0;
}

THttpRequestReader::TResult THttpRequestReader::Read(const QByteArray& buffer, THttpRequest* request, qsizetype* used,
                                                     QString* error)
{
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        // Gives up on a head that is already too long and has no end yet, instead of asking for
        // more without limit.
        if (buffer.size() > MaxHeadBytes) {
            *error = QStringLiteral("request head over %1 bytes").arg(MaxHeadBytes);
            return TResult::Invalid;
        }
        return TResult::NeedMore;
    }
    // Measures the head and not the buffer, which may also hold a body or the next request. A head
    // of exactly 16384 bytes passes.
    if (headEnd > MaxHeadBytes) {
        *error = QStringLiteral("request head over %1 bytes").arg(MaxHeadBytes);
        return TResult::Invalid;
    }
    // Each line but the last keeps its '\r', because headEnd lies before the line end of the last
    // one. The loop below therefore removes it only where present.
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    // The split is on single spaces, so a doubled space yields a fourth, empty part and the line
    // is refused.
    if (requestLine.size() != 3 || !IsToken(requestLine[0]) || !requestLine[1].startsWith('/') ||
        !requestLine[2].startsWith("HTTP/1.")) {
        *error = QStringLiteral("malformed request line");
        return TResult::Invalid;
    }
    THttpRequest parsed;
    parsed.Method = requestLine[0];
    parsed.Target = requestLine[1];
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
        const qsizetype colon = line.indexOf(':');
        // Refuses a line without a colon and one with an empty name. A folded continuation line
        // starts with a blank and fails here as well.
        if (colon <= 0 || !IsToken(line.left(colon))) {
            *error = QStringLiteral("malformed header line");
            return TResult::Invalid;
        }
        parsed.Headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
    }
    // Bodies are measured by Content-Length alone. A chunked body would count as empty and its
    // bytes would be taken for the next request.
    if (const auto encoding = parsed.Header("Transfer-Encoding")) {
        *error = QStringLiteral("Transfer-Encoding %1 not supported").arg(QString::fromLatin1(*encoding));
        return TResult::Invalid;
    }
    // Stays 0 without a Content-Length: the request then has no body and ends with its head.
    qsizetype length = 0;
    if (const auto contentLength = parsed.Header("Content-Length")) {
        bool ok = false;
        length = contentLength->toLongLong(&ok);
        if (!ok || length < 0) {
            *error = QStringLiteral("bad Content-Length");
            return TResult::Invalid;
        }
        // Decided from the header, before the body has arrived, so an oversized body is not waited
        // for.
        if (length > MaxBodyBytes) {
            *error = QStringLiteral("request body over %1 bytes").arg(MaxBodyBytes);
            return TResult::Invalid;
        }
    }
    // The 4 is the length of "\r\n\r\n". With headEnd 100 and a Content-Length of 20 the body
    // starts at 104, and the request is complete once 124 bytes are there, which is also the used
    // count.
    const qsizetype bodyStart = headEnd + 4;
    if (buffer.size() - bodyStart < length)
        return TResult::NeedMore;
    // The move below replaces *request as a whole, so PeerAddress comes back empty and has to be
    // set after the call.
    parsed.Body = buffer.mid(bodyStart, length);
    *used = bodyStart + length;
    *request = std::move(parsed);
    return TResult::Complete;
}

} // namespace feedemulator
