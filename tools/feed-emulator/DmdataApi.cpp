/*
 * Answers the HTTP requests of a small REST API that opens, lists and closes sockets and lists
 * contracts. Handle passes a request through the rate limit, the path, the key and the method, in
 * that order, and then to one handler. The handlers share the socket table: Start adds an entry
 * and hands out its ticket, List reads the entries, and Close ends the live connection through a
 * callback before it closes the entry. Answers with a JSON body, errors included, are built on
 * Envelope and sent through JsonAnswer.
 */
#include "DmdataApi.h"

#include "DmdataMessages.h"

#include <nlohmann/json.hpp>

#include <QRandomGenerator>
#include <QUrlQuery>

#include <algorithm>

namespace feedemulator {
namespace {

using TJson = nlohmann::ordered_json;

// Documented: "そのほか" 10 requests a second, burst 20, per address.
constexpr double RequestsPerSecond = 10;
constexpr double RequestBurst = 20;
constexpr int DefaultListLimit = 20;
constexpr int LongestListLimit = 100;
constexpr int MostTypes = 30;
// Counted in UTF-8 bytes, so eight Japanese characters of three bytes each fill it.
constexpr int LongestAppNameBytes = 24;

// What this emulated account has contracted: the early-warning classifications and earthquakes.
const QStringList ContractedClassifications = {QStringLiteral("eew.forecast"), QStringLiteral("eew.warning"),
                                               QStringLiteral("telegram.earthquake")};

// number() drops leading zeros, so the 64 random bits are padded to 16 hex digits: ab becomes
// 00000000000000ab.
QString ResponseId()
{
    return QString::number(QRandomGenerator::global()->generate64(), 16).rightJustified(16, QLatin1Char('0'));
}

// ordered_json keeps the order of insertion, so these three members come first in each answer and
// the handlers append theirs after them.
TJson Envelope(const char* status)
{
    TJson json;
    json["responseId"] = ResponseId().toStdString();
    json["responseTime"] = IsoTimeUtc(QDateTime::currentDateTimeUtc()).toStdString();
    json["status"] = status;
    return json;
}

THttpAnswer JsonAnswer(int status, const TJson& json)
{
    // The replace handler keeps dump from throwing on text that is not valid UTF-8.
    return {status,
            {{"Content-Type", "application/json; charset=utf-8"}},
            QByteArray::fromStdString(json.dump(-1, ' ', false, TJson::error_handler_t::replace)),
            false};
}

TJson TextList(const QStringList& list)
{
    TJson array = TJson::array();
    for (const QString& item : list)
        array.push_back(item.toStdString());
    return array;
}

TJson OptionalTime(const std::optional<QDateTime>& time)
{
    return time ? TJson(IsoTimeUtc(*time).toStdString()) : TJson(nullptr);
}

TJson SocketItem(const TDmdataSocket& socket)
{
    TJson item;
    item["id"] = socket.Id;
    // The ticket is shown only while it can still be used: the socket is waiting and nobody has
    // connected with it.
    item["ticket"] = socket.Status == QLatin1String("waiting") && !socket.TicketUsed
                         ? TJson(socket.Ticket.toStdString())
                         : TJson(nullptr);
    // Null means that no types were asked for; an empty list that was asked for stays an empty
    // array.
    item["types"] = socket.Types ? TextList(*socket.Types) : TJson(nullptr);
    item["test"] = socket.Test.toStdString();
    item["classifications"] = TextList(socket.Classifications);
    item["formats"] = TextList(socket.Formats());
    item["ipAddress"] = socket.IpAddress.isEmpty() ? TJson(nullptr) : TJson(socket.IpAddress.toStdString());
    item["status"] = socket.Status.toStdString();
    // Region 0 is Tokyo and any other value Osaka; it is null as long as no region is set.
    item["server"] = socket.Region ? TJson(*socket.Region == 0 ? "ws-tokyo" : "ws-osaka") : TJson(nullptr);
    item["start"] = IsoTimeUtc(socket.Start).toStdString();
    item["end"] = OptionalTime(socket.End);
    item["ping"] = OptionalTime(socket.Ping);
    item["appName"] = socket.AppName ? TJson(socket.AppName->toStdString()) : TJson(nullptr);
    return item;
}

std::optional<int> ParseId(const QByteArray& text)
{
    bool ok = false;
    const int id = text.toInt(&ok);
    // toInt takes "+5" and reads "-0" as 0, so a sign is refused by its character. A number too
    // large for int, such as 2147483648, already leaves ok false.
    if (!ok || id < 0 || text.isEmpty() || text.startsWith('+') || text.startsWith('-'))
        return std::nullopt;
    return id;
}

} // namespace

// The table is held by reference and must outlive this object. closeSocket must hold a function,
// since Close calls it without a test.
TDmdataApi::TDmdataApi(TDmdataSocketTable& table, TDmdataApiSettings settings, std::function<void(int)> closeSocket)
    : FTable(table), FSettings(std::move(settings)), FCloseSocket(std::move(closeSocket)),
      FLimit(RequestsPerSecond, RequestBurst)
{}

// The same number goes out as the HTTP status and as the code inside the document.
THttpAnswer TDmdataApi::Error(int status, const QString& message)
{
    TJson json = Envelope("error");
    json["error"] = {{"message", message.toStdString()}, {"code", status}};
    return JsonAnswer(status, json);
}

bool TDmdataApi::Authorised(const THttpRequest& request) const
{
    // A request with this header is judged by it alone; the key in the query is looked at only
    // when the header is absent.
    if (const auto header = request.Header("Authorization")) {
        // Exactly a scheme and a value: a second space between them makes a third, empty part and
        // the header is refused.
        const QList<QByteArray> parts = header->trimmed().split(' ');
        if (parts.size() != 2 || parts[0].compare("Basic", Qt::CaseInsensitive) != 0)
            return false;
        // The default decoding skips characters outside the alphabet; this option makes them an
        // error.
        const auto decoded = QByteArray::fromBase64Encoding(parts[1], QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return false;
        // The key is the user name and there is no password.
        const QByteArray& credentials = *decoded;
        const QByteArray key = QByteArray::fromStdString(FSettings.Key);
        // With the key abc, both "abc:" and "abc" pass, while "abc:x" does not, because a password
        // was given.
        return credentials == key + ':' || credentials == key;
    }
    // The documented, discouraged alternative: ?key=API_KEY.
    const QUrlQuery query(QString::fromUtf8(request.Query()));
    // Fully decoded, so a key with percent-encoded characters is compared in its plain form.
    return query.hasQueryItem(QStringLiteral("key")) &&
           query.queryItemValue(QStringLiteral("key"), QUrl::FullyDecoded).toStdString() == FSettings.Key;
}

THttpAnswer TDmdataApi::Handle(const THttpRequest& request)
{
    // Taken before anything else is looked at, so requests that end in 401, 404 or 405 use up the
    // limit too.
    if (!FLimit.Take())
        return Error(429, QStringLiteral("Too Many Requests."));
    const QByteArray path = request.Path();
    const bool socketPath = path == "/v2/socket";
    const bool socketIdPath = path.startsWith("/v2/socket/");
    const bool contractPath = path == "/v2/contract";
    // An unknown path is answered before the key is checked, so it gives 404 even without a key.
    if (!socketPath && !socketIdPath && !contractPath)
        return Error(404, QStringLiteral("Not found."));
    if (!Authorised(request))
        return Error(401, QStringLiteral("Authorization required."));
    if (socketPath && request.Method == "POST")
        return Start(request);
    if (socketPath && request.Method == "GET")
        return List(request);
    // sizeof counts the terminating zero, so the prefix is 12 - 1 = 11 bytes long and
    // "/v2/socket/7" leaves "7". An empty rest goes to Close as well and is answered there with
    // 404.
    if (socketIdPath && request.Method == "DELETE")
        return Close(path.mid(static_cast<qsizetype>(sizeof "/v2/socket/") - 1));
    if (contractPath && request.Method == "GET")
        return Contracts();
    // Reached only with a known path and an accepted key, when the method does not suit the path.
    return Error(405, QStringLiteral("Method not allowed."));
}

// Collects the request in a local socket and touches the table only after the last check, so a
// refused request leaves no entry behind. Fields are checked before the contract and the contract
// before the number of connections, so a malformed request gets 400 even when it would also earn
// 402 or 409.
THttpAnswer TDmdataApi::Start(const THttpRequest& request)
{
    const TJson body = TJson::parse(request.Body.toStdString(), nullptr, false);
    if (!body.is_object())
        return Error(400, QStringLiteral("The body of the request is not json."));
    TDmdataSocket socket;
    const auto classifications = body.find("classifications");
    // The order matters: the iterator is used only once it is known to be valid, and all_of is
    // true for an empty array, so emptiness needs its own test.
    const bool classificationsValid =
        classifications != body.end() && classifications->is_array() && !classifications->empty() &&
        std::all_of(classifications->begin(), classifications->end(),
                    [](const TJson& item) { return item.is_string() && !item.get<std::string>().empty(); });
    if (!classificationsValid)
        return Error(400, QStringLiteral("At least one element of `classifications` is required."));
    for (const auto& item : *classifications)
        socket.Classifications.append(QString::fromStdString(item.get<std::string>()));
    // A null counts as absent here and for appName and formatMode. Thirty types pass and 31 are
    // refused.
    if (const auto types = body.find("types"); types != body.end() && !types->is_null()) {
        if (!types->is_array() || types->size() > MostTypes ||
            !std::all_of(types->begin(), types->end(), [](const TJson& t) { return t.is_string(); }))
            return Error(400, QStringLiteral("The `types` is not a string or has more than 30 elements."));
        QStringList list;
        for (const auto& type : *types)
            list.append(QString::fromStdString(type.get<std::string>()));
        socket.Types = list;
    }
    if (const auto appName = body.find("appName"); appName != body.end() && !appName->is_null()) {
        if (!appName->is_string() || appName->get<std::string>().size() > LongestAppNameBytes)
            return Error(400, QStringLiteral("The `appName` is up to 24 bytes."));
        socket.AppName = QString::fromStdString(appName->get<std::string>());
    }
    if (const auto formatMode = body.find("formatMode"); formatMode != body.end() && !formatMode->is_null()) {
        // A value that is not a string becomes empty text, which the next test refuses like any
        // other unknown mode.
        const std::string mode = formatMode->is_string() ? formatMode->get<std::string>() : std::string();
        if (mode != "raw" && mode != "json")
            return Error(400, QStringLiteral("You have entered a string that is not defined in `formatMode`."));
        socket.FormatMode = QString::fromStdString(mode);
    }
    // Any other value is ignored without an error, and the socket keeps its default.
    if (const auto test = body.find("test");
        test != body.end() && test->is_string() && test->get<std::string>() == "including")
        socket.Test = QStringLiteral("including");
    // One classification outside the contract refuses the whole request.
    for (const QString& classification : socket.Classifications)
        if (!ContractedClassifications.contains(classification))
            return Error(402, QStringLiteral("No contract."));
    // With a maximum of 2, a request is refused once the table counts two open connections.
    if (FTable.OpenConnections() >= FSettings.MaxConnections)
        return Error(409, QStringLiteral("The maximum number of simultaneous connections is full."));
    socket.IpAddress = request.PeerAddress;
    // The local socket is moved from here, so the answer reads from the table's entry, which holds
    // the id and the ticket.
    const TDmdataSocket& created = FTable.Create(std::move(socket));

    TJson json = Envelope("ok");
    json["ticket"] = created.Ticket.toStdString();
    json["websocket"] = {
        {"id", created.Id},
        {"url", (FSettings.WebSocketBase + QStringLiteral("/v2/websocket?ticket=") + created.Ticket).toStdString()},
        {"protocol", TJson::array({"dmdata.v2"})},
        {"expiration", TDmdataSocketTable::TicketLifetimeSeconds}};
    json["classifications"] = TextList(created.Classifications);
    json["test"] = created.Test.toStdString();
    json["types"] = created.Types ? TextList(*created.Types) : TJson(nullptr);
    json["formats"] = TextList(created.Formats());
    json["appName"] = created.AppName ? TJson(created.AppName->toStdString()) : TJson(nullptr);
    return JsonAnswer(200, json);
}

// Chooses the sockets first and cuts the page from them afterwards, so the limit and the cursor
// count only sockets that match.
THttpAnswer TDmdataApi::List(const THttpRequest& request)
{
    const QUrlQuery query(QString::fromUtf8(request.Query()));
    // A parameter that is not in the query gives empty text, which for status means no filter.
    const auto value = [&query](const char* name) {
        return query.queryItemValue(QString::fromLatin1(name), QUrl::FullyDecoded);
    };
    std::vector<const TDmdataSocket*> sockets;
    // An id takes precedence over status. A well-formed id that the table lacks gives an empty
    // list with 200, not an error.
    if (query.hasQueryItem(QStringLiteral("id"))) {
        const auto id = ParseId(value("id").toUtf8());
        if (!id)
            return Error(400, QStringLiteral("The query parameters are required."));
        if (const TDmdataSocket* socket = FTable.Find(*id))
            sockets.push_back(socket);
    } else {
        const QString status = value("status");
        for (const TDmdataSocket* socket : FTable.Newest())
            if (status.isEmpty() || socket->Status == status)
                sockets.push_back(socket);
    }
    int limit = DefaultListLimit;
    if (query.hasQueryItem(QStringLiteral("limit"))) {
        bool ok = false;
        limit = value("limit").toInt(&ok);
        if (!ok || limit < 1 || limit > LongestListLimit)
            return Error(400, QStringLiteral("The query parameters are required."));
    }
    // The cursor is the offset into the list, as text; any other cursor is refused as documented.
    qsizetype offset = 0;
    if (query.hasQueryItem(QStringLiteral("cursorToken"))) {
        bool ok = false;
        offset = value("cursorToken").toLongLong(&ok);
        if (!ok || offset < 0)
            return Error(400, QStringLiteral("Unexpected data  of search query `cursorToken`."));
    }
    TJson json = Envelope("ok");
    json["items"] = TJson::array();
    const auto total = static_cast<qsizetype>(sockets.size());
    for (qsizetype i = offset; i < total && i < offset + limit; ++i)
        json["items"].push_back(SocketItem(*sockets[static_cast<std::size_t>(i)]));
    // Present only when more follows. With 45 sockets and a limit of 20 the tokens are "20" and
    // "40"; the third page holds 5 and has none, as 60 is past the end.
    if (offset + limit < total)
        json["nextToken"] = std::to_string(offset + limit);
    return JsonAnswer(200, json);
}

THttpAnswer TDmdataApi::Close(const QByteArray& idText)
{
    const auto id = ParseId(idText);
    // A malformed id and an unknown one end in the same 404.
    TDmdataSocket* socket = id ? FTable.Find(*id) : nullptr;
    if (!socket)
        return Error(404, QStringLiteral("Socket ID not found."));
    // The entry is used again on the next line, so the callback must not remove it from the table.
    FCloseSocket(socket->Id);
    FTable.Close(*socket);
    return {204, {}, {}, false}; // documented: nothing is returned
}

THttpAnswer TDmdataApi::Contracts() const
{
    TJson json = Envelope("ok");
    json["items"] = TJson::array();
    // Paired with ContractedClassifications by index, so both lists must keep the same length and
    // order.
    const QStringList names = {QStringLiteral("緊急地震（予報）"), QStringLiteral("緊急地震（警報）"),
                               QStringLiteral("地震・津波関連")};
    for (qsizetype i = 0; i < ContractedClassifications.size(); ++i) {
        TJson item;
        // Numbers made up from the index: ids 100 to 102 and plans 10 to 12.
        item["id"] = 100 + i;
        item["planId"] = 10 + i;
        item["planName"] = names[i].toStdString();
        item["classification"] = ContractedClassifications[i].toStdString();
        item["price"] = {{"day", 0}, {"month", 0}};
        item["start"] = "2024-01-01T00:00:00.000Z";
        item["isValid"] = true;
        // The first contract carries the whole allowance. A client that adds the counts up gets 2
        // + 0 + 0 = 2 with the default setting, not 6.
        item["connectionCounts"] = i == 0 ? FSettings.MaxConnections : 0;
        json["items"].push_back(item);
    }
    return JsonAnswer(200, json);
}

} // namespace feedemulator
