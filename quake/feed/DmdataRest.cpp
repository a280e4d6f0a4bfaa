/*
 * Makes the socket calls over HTTP and turns what comes back into TDmdataAnswer or a type derived
 * from it. Each request runs through RunExchange with the current limit and the abort flag, and
 * Outcome fills in the status and failure; the starting and listing calls then read their JSON
 * body. Status 0 stands for an unusable answer as well as for none, so callers test Ok() before
 * they use the rest.
 */
#include "DmdataRest.h"

#include "wrenhttp/Exchange.h"

#include <nlohmann/json.hpp>

#include <QUrlQuery>

namespace tremlark::feed {
namespace {

using nlohmann::json;

// Pages of socket.list read at most: far beyond what a contract may hold open.
constexpr int MaxListPages = 10;

// A string is kept and an integer becomes its digits, 12 giving "12"; anything else, such as null
// or 1.5, gives an empty string, which the callers take as absent.
QString Text(const json& value)
{
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    if (value.is_number_integer())
        return QString::number(value.get<long long>());
    return {};
}

json ParseOrNull(const std::string& body)
{
    // With exceptions switched off, bad JSON gives a discarded value that is neither object nor
    // array, so the callers' type checks turn it away.
    return json::parse(body, nullptr, false);
}

// The exchange's outcome; the service's own message when it refused.
template <typename TAnswer> TAnswer Outcome(const wrenpost::TExchange& exchange)
{
    TAnswer answer;
    answer.Status = exchange.Status;
    if (exchange.Status == 0) {
        answer.Failure = QStringLiteral("no answer: ") + QString::fromStdString(exchange.Failure);
        return answer;
    }
    if (!exchange.Succeeded()) {
        // A refusal whose body has no such message leaves Failure empty, and Text() then gives the
        // status alone, such as 503.
        const json body = ParseOrNull(exchange.Body);
        if (body.is_object() && body.contains("error") && body["error"].is_object())
            answer.Failure = Text(body["error"].value("message", json()));
    }
    return answer;
}

} // namespace

QString TDmdataAnswer::Text() const
{
    if (Status == 0)
        return Failure;
    return Failure.isEmpty() ? QString::number(Status) : QString::number(Status) + u' ' + Failure;
}

// The flag is kept by pointer and shared by copies of this object, so it must outlive each of
// them; the key and limit are held by value.
TDmdataRest::TDmdataRest(QString apiHost, QString apiKey, std::chrono::milliseconds limit,
                         const std::atomic<bool>* abort)
    : FApiHost(std::move(apiHost)), FKey(apiKey.toStdString()), FLimit(limit), FAbort(abort)
{}

TDmdataTicket TDmdataRest::StartSocket(const TDmdataSocketRequest& request) const
{
    const json body = {
        {"classifications", json::array({request.Classification.toStdString()})},
        {"test", request.Test ? "including" : "no"},
        {"appName", request.AppName.toStdString()},
        {"formatMode", "json"},
    };
    const std::string url = (FApiHost + QStringLiteral("/v2/socket")).toStdString();
    const wrenpost::TExchange exchange =
        wrenpost::RunExchange(nullptr, static_cast<long>(FLimit.count()), FAbort, [&](wrenpost::THttpClient& client) {
            client.SetBasicAuthentication(FKey, "");
            client.SetContentType("application/json");
            return client.Post(url, body.dump());
        });
    TDmdataTicket ticket = Outcome<TDmdataTicket>(exchange);
    if (!ticket.Ok())
        return ticket;
    const json answer = ParseOrNull(exchange.Body);
    const json socket = answer.is_object() ? answer.value("websocket", json()) : json();
    if (!socket.is_object()) {
        // The HTTP status was a success, so it is set to 0 to make Ok() false and have Text() give
        // the reason without a number.
        ticket.Status = 0;
        ticket.Failure = QStringLiteral("an answer without its websocket");
        return ticket;
    }
    ticket.SocketId = Text(socket.value("id", json()));
    ticket.Url = QUrl(Text(socket.value("url", json())));
    if (const json protocols = socket.value("protocol", json()); protocols.is_array())
        for (const json& p : protocols)
            if (p.is_string())
                ticket.Protocols << Text(p);
    // Without the url the ticket alone still makes one, as documented.
    if (!ticket.Url.isValid() || ticket.Url.path().isEmpty()) {
        const QString code = Text(answer.value("ticket", json()));
        // OnHost in the feed replaces the scheme, host and port, so the path and the ticket query
        // are what count here.
        ticket.Url = QUrl(QStringLiteral("wss://host/v2/websocket"));
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("ticket"), code);
        ticket.Url.setQuery(query);
        if (code.isEmpty()) {
            ticket.Status = 0;
            ticket.Failure = QStringLiteral("an answer without a ticket");
        }
    }
    return ticket;
}

TDmdataSocketList TDmdataRest::OpenSockets(const QString& appName) const
{
    TDmdataSocketList list;
    QString cursor;
    // The first page is asked for without a cursor, each later one with the token of the page
    // before; ten pages of 100 ask for at most 1000 entries.
    for (int page = 0; page < MaxListPages; ++page) {
        QUrl url(FApiHost + QStringLiteral("/v2/socket"));
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("limit"), QStringLiteral("100"));
        if (!cursor.isEmpty())
            query.addQueryItem(QStringLiteral("cursorToken"), cursor);
        url.setQuery(query);
        const wrenpost::TExchange exchange = wrenpost::RunExchange(
            nullptr, static_cast<long>(FLimit.count()), FAbort, [&](wrenpost::THttpClient& client) {
                client.SetBasicAuthentication(FKey, "");
                return client.Get(url.toString(QUrl::FullyEncoded).toStdString());
            });
        TDmdataSocketList answer = Outcome<TDmdataSocketList>(exchange);
        if (!answer.Ok()) {
            answer.Ids = list.Ids;
            return answer;
        }
        list.Status = answer.Status;
        const json body = ParseOrNull(exchange.Body);
        const json items = body.is_object() ? body.value("items", json()) : json();
        if (!items.is_array()) {
            list.Status = 0;
            list.Failure = QStringLiteral("an answer without its items");
            return list;
        }
        for (const json& item : items) {
            if (!item.is_object())
                continue;
            const QString status = Text(item.value("status", json()));
            // Other programs may hold sockets on the same contract; the exact app name keeps those
            // off a list whose sockets get closed.
            if (Text(item.value("appName", json())) == appName &&
                (status == QStringLiteral("open") || status == QStringLiteral("waiting")))
                list.Ids << Text(item.value("id", json()));
        }
        cursor = Text(body.value("nextToken", json()));
        if (cursor.isEmpty())
            break;
    }
    return list;
}

TDmdataAnswer TDmdataRest::CloseSocket(const QString& id) const
{
    // Encoded so that the id stays one path segment: "a/b" becomes "a%2Fb".
    const std::string url =
        (FApiHost + QStringLiteral("/v2/socket/") + QString::fromLatin1(QUrl::toPercentEncoding(id))).toStdString();
    const wrenpost::TExchange exchange =
        wrenpost::RunExchange(nullptr, static_cast<long>(FLimit.count()), FAbort, [&](wrenpost::THttpClient& client) {
            client.SetBasicAuthentication(FKey, "");
            return client.Delete(url);
        });
    TDmdataAnswer answer = Outcome<TDmdataAnswer>(exchange);
    // Turned into a success so that Ok() holds and the feed drops the id from its set; the
    // service's message would contradict that and is cleared.
    if (answer.Status == 404) {
        answer.Status = 204;
        answer.Failure.clear();
    }
    return answer;
}

} // namespace tremlark::feed
