#pragma once

// What the feed emulator's tests share: an application object, waits that keep the test thread's
// event loop running, a WebSocket client that trusts the emulator's authority, and HTTPS requests
// through the project's HTTP layer.

#include "feedemulator/FeedEmulator.h"
#include "wrenhttp/HttpClient.h"

#include <nlohmann/json.hpp>

#include <QObject>
#include <QStringList>
#include <QWebSocket>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace feedemutest {

using namespace std::chrono_literals;

void EnsureApplication();

// Runs the test thread's events until reached() or the limit; false once the limit has passed.
bool WaitFor(const std::function<bool()>& reached, std::chrono::milliseconds limit = 20s);

// One WebSocket to the emulator, collecting what it receives.
class TWsClient : public QObject
{
    Q_OBJECT
public:
    // Trusts only caFile; offers the subprotocols, if any.
    TWsClient(const std::string& caFile, QStringList subprotocols = {});
    ~TWsClient() override;

    void Open(const std::string& url);
    bool WaitConnected(std::chrono::milliseconds limit = 20s);
    bool WaitClosed(std::chrono::milliseconds limit = 20s);
    // Waits for the count-th text (1-based) and returns it parsed; null when it did not come.
    nlohmann::json WaitText(std::size_t count, std::chrono::milliseconds limit = 20s);
    // The first text of that "type" after the first `after` texts, waited for.
    nlohmann::json WaitType(const std::string& type, std::size_t after = 0, std::chrono::milliseconds limit = 20s);
    void Send(const nlohmann::json& message);

    QWebSocket Socket;
    std::vector<std::string> Texts;
    bool Connected = false;
    bool Closed = false;
    int CloseCode = 0;
    std::optional<QAbstractSocket::SocketError> Error; // the first the socket reported
    bool AnswerPings = false;                          // reply to every DMDATA ping with its pong

private:
    QStringList FSubprotocols;
};

// An HTTPS exchange, trusting the emulator's authority: GET and POST through wrenhttp (which reads
// WRENPOST_CA_FILE), DELETE, which it has not, through QNetworkAccessManager.
struct TExchange
{
    long Status = 0;
    nlohmann::json Json; // null when the body is not JSON
    std::string Body;
    wrenpost::THttpHeaders Headers;
    std::optional<std::string> Header(const std::string& name) const;
};
enum class TAuth
{
    Key,   // Basic with the emulator's default key as the user name
    Wrong, // Basic with another key
    None
};
TExchange Request(const std::string& method, const std::string& url, const std::string& body = {},
                  TAuth auth = TAuth::Key);
TExchange Delete(const std::string& caFile, const std::string& url, TAuth auth = TAuth::Key);

// Starts a DMDATA socket and returns its answer.
TExchange StartSocket(const feedemulator::TFeedEmulator& emulator, const nlohmann::json& body);
nlohmann::json DefaultSocketBody(const std::string& appName = "feed-test");
// The ticket URL of a socket.start answer on the region's host.
std::string TicketUrl(const feedemulator::TFeedEmulator& emulator, const TExchange& started, int region);

// A small eew-information document with the header members set.
std::string SampleDocument(const std::string& eventId, int serial);
// A data frame's body decoded: base64, then gunzip.
std::string DecodedBody(const nlohmann::json& frame);
std::string Sha384Hex(const std::string& bytes);

} // namespace feedemutest
