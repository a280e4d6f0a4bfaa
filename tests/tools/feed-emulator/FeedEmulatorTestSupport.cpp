/*
 * Drives the emulator from the client's side, over real HTTP and WebSocket connections. The
 * WebSocket client's handlers record texts, errors and closes in its members, and they run only
 * while events are processed, so a test sees nothing new until it waits. HTTP answers become a
 * TExchange; the one from StartSocket holds the ticket that TicketUrl turns into the address for
 * Open. SampleDocument makes a telegram's content, and DecodedBody and Sha384Hex check what
 * arrived. EnsureApplication has to run before any of the waiting, because Qt's event handling
 * needs an application object.
 */
#include "FeedEmulatorTestSupport.h"

#include "TelegramBody.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QThread>
#include <QUrl>
#include <QWebSocketHandshakeOptions>

#include <cstdlib>
#include <strings.h>

namespace feedemutest {

void EnsureApplication()
{
    if (QCoreApplication::instance())
        return;
    // Static because QCoreApplication keeps referring to argc and argv for as long as it lives,
    // which is well beyond this call.
    static int argc = 1;
    static char name[] = "feed_emulator_tests";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
}

// Tests the condition before the clock, so one that already holds returns true even with a limit
// of zero.
bool WaitFor(const std::function<bool()>& reached, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!reached()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // Gives up the processor for a moment, as processEvents returns at once when nothing is
        // pending and the loop would spin.
        QThread::msleep(1);
    }
    return true;
}

TWsClient::TWsClient(const std::string& caFile, QStringList subprotocols)
{
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // Replaces the default authorities, so only certificates from this file can vouch for the
    // server.
    tls.setCaCertificates(QSslCertificate::fromPath(QString::fromStdString(caFile)));
    Socket.setSslConfiguration(tls);
    // Allows messages of up to 33,554,432 bytes, so that the deliberately oversized frame is
    // delivered to the test.
    Socket.setMaxAllowedIncomingMessageSize(32 * 1024 * 1024);
    connect(&Socket, &QWebSocket::connected, this, [this] { Connected = true; });
    connect(&Socket, &QWebSocket::disconnected, this, [this] {
        Closed = true;
        CloseCode = static_cast<int>(Socket.closeCode());
    });
    connect(&Socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this,
            [this](QAbstractSocket::SocketError error) {
                // Keeps the first error only, so that a later one cannot hide the cause; the drop
                // test reads it.
                if (!Error)
                    Error = error;
            });
    connect(&Socket, &QWebSocket::textMessageReceived, this, [this](const QString& text) {
        // Stored before any parsing, so frames that are not JSON are recorded as well.
        Texts.push_back(text.toStdString());
        if (!AnswerPings)
            return;
        // With exceptions turned off, bad JSON gives a discarded value. It is not an object, so
        // the next check passes over it.
        const auto message = nlohmann::json::parse(Texts.back(), nullptr, false);
        if (message.is_object() && message.value("type", "") == "ping")
            Send({{"type", "pong"}, {"pingId", message["pingId"]}});
    });
    FSubprotocols = std::move(subprotocols);
}

TWsClient::~TWsClient()
{
    // The handlers are cut off first, because abort can emit signals and they would write to an
    // object that is being destroyed.
    disconnect(&Socket, nullptr, this, nullptr);
    Socket.abort();
}

void TWsClient::Open(const std::string& url)
{
    QWebSocketHandshakeOptions options;
    options.setSubprotocols(FSubprotocols);
    Socket.open(QUrl(QString::fromStdString(url)), options);
}

bool TWsClient::WaitConnected(std::chrono::milliseconds limit)
{
    // Either outcome ends the wait, so a close before connecting does not use up the whole limit.
    // A connection that opened and has closed since still counts as connected.
    return WaitFor([this] { return Connected || Closed; }, limit) && Connected;
}

bool TWsClient::WaitClosed(std::chrono::milliseconds limit)
{
    return WaitFor([this] { return Closed; }, limit);
}

// The count starts at 1, so 1 returns Texts[0], and 0 must not be passed. A timeout gives null, on
// which value() throws, so a test that reads a member that way fails instead of going on.
nlohmann::json TWsClient::WaitText(std::size_t count, std::chrono::milliseconds limit)
{
    if (!WaitFor([this, count] { return Texts.size() >= count; }, limit))
        return nullptr;
    return nlohmann::json::parse(Texts[count - 1], nullptr, false);
}

nlohmann::json TWsClient::WaitType(const std::string& type, std::size_t after, std::chrono::milliseconds limit)
{
    nlohmann::json found;
    // Lives outside the lambda, so each frame is parsed once however often the condition is
    // tested. The index is zero-based: 2 skips the first two texts.
    std::size_t looked = after;
    WaitFor(
        [&] {
            for (; looked < Texts.size(); ++looked) {
                auto message = nlohmann::json::parse(Texts[looked], nullptr, false);
                if (message.is_object() && message.value("type", "") == type) {
                    found = std::move(message);
                    return true;
                }
            }
            return false;
        },
        limit);
    return found;
}

void TWsClient::Send(const nlohmann::json& message)
{
    Socket.sendTextMessage(QString::fromStdString(message.dump()));
}

std::optional<std::string> TExchange::Header(const std::string& name) const
{
    // HTTP header names ignore case, hence strcasecmp. If a name occurs twice, the first value is
    // returned.
    for (const auto& [headerName, value] : Headers)
        if (strcasecmp(headerName.c_str(), name.c_str()) == 0)
            return value;
    return std::nullopt;
}

// Makes a new client for each call, so no credentials carry over from one request to the next. The
// key goes in as the Basic user name with an empty password.
TExchange Request(const std::string& method, const std::string& url, const std::string& body, TAuth auth)
{
    wrenpost::THttpClient client;
    if (auth == TAuth::Key)
        client.SetBasicAuthentication(feedemulator::TFeedEmulatorSettings{}.DmdataKey, "");
    else if (auth == TAuth::Wrong)
        client.SetBasicAuthentication("not-the-key", "");
    wrenpost::THttpResponse response;
    if (method == "GET") {
        response = client.Get(url);
    } else if (method == "POST") {
        client.SetContentType("application/json");
        response = client.Post(url, body);
    } else {
        throw std::invalid_argument("method not supported by the test helper: " + method);
    }
    // Parsed without exceptions, so an empty or non-JSON answer leaves Json discarded while Body
    // keeps the text for failure messages.
    return {response.StatusCode, nlohmann::json::parse(response.Body, nullptr, false), response.Body, response.Headers};
}

TExchange Delete(const std::string& caFile, const std::string& url, TAuth auth)
{
    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(QString::fromStdString(url)));
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(QSslCertificate::fromPath(QString::fromStdString(caFile)));
    request.setSslConfiguration(tls);
    const std::string key = auth == TAuth::Key ? feedemulator::TFeedEmulatorSettings{}.DmdataKey : "not-the-key";
    if (auth != TAuth::None)
        request.setRawHeader("Authorization", "Basic " + QByteArray::fromStdString(key + ":").toBase64());
    QNetworkReply* reply = manager.deleteResource(request);
    WaitFor([reply] { return reply->isFinished(); });
    TExchange exchange;
    // Without an HTTP answer the attribute is empty and toInt gives 0, a value no test takes for a
    // real status.
    exchange.Status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    exchange.Body = reply->readAll().toStdString();
    exchange.Json = nlohmann::json::parse(exchange.Body, nullptr, false);
    for (const auto& [name, value] : reply->rawHeaderPairs())
        exchange.Headers.emplace_back(name.toStdString(), value.toStdString());
    delete reply;
    return exchange;
}

nlohmann::json DefaultSocketBody(const std::string& appName)
{
    return {{"classifications", {"eew.forecast"}}, {"test", "no"}, {"appName", appName}, {"formatMode", "json"}};
}

TExchange StartSocket(const feedemulator::TFeedEmulator& emulator, const nlohmann::json& body)
{
    return Request("POST", emulator.DmdataApiHost() + "/v2/socket", body.dump());
}

std::string TicketUrl(const feedemulator::TFeedEmulator& emulator, const TExchange& started, int region)
{
    const std::string hosts = emulator.DmdataWsHosts();
    // Expects two hosts: from "a,b", region 0 gives a and any other number gives b.
    const std::string host = region == 0 ? hosts.substr(0, hosts.find(',')) : hosts.substr(hosts.find(',') + 1);
    return host + "/v2/websocket?ticket=" + started.Json["ticket"].get<std::string>();
}

std::string SampleDocument(const std::string& eventId, int serial)
{
    // The ordered type writes the members in the order set here, where plain json would sort them
    // by name.
    nlohmann::ordered_json document;
    document["_schema"] = {{"type", "eew-information"}, {"version", "1.0.0"}};
    document["type"] = "緊急地震速報（地震動予報）";
    document["title"] = "緊急地震速報（地震動予報）";
    document["status"] = "通常";
    document["infoType"] = "発表";
    document["editorialOffice"] = "気象庁本庁";
    document["publishingOffice"] = {"気象庁"};
    document["pressDateTime"] = "2024-01-01T07:10:20Z";
    document["reportDateTime"] = "2024-01-01T16:10:20+09:00";
    document["targetDateTime"] = "2024-01-01T16:10:20+09:00";
    document["eventId"] = eventId;
    document["serialNo"] = std::to_string(serial);
    document["infoKind"] = "緊急地震速報";
    document["infoKindVersion"] = "1.0_0";
    document["headline"] = nullptr;
    document["body"] = {{"isLastInfo", false}, {"isCanceled", false}, {"isWarning", false}};
    return document.dump();
}

std::string DecodedBody(const nlohmann::json& frame)
{
    const QByteArray compressed = QByteArray::fromBase64(QByteArray::fromStdString(frame["body"].get<std::string>()));
    return feedemulator::Gunzip(compressed, 16 * 1024 * 1024).toStdString();
}

std::string Sha384Hex(const std::string& bytes)
{
    return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha384).toHex().toStdString();
}

} // namespace feedemutest
