#pragma once

// A local stand-in for the two early-warning services, over TLS on 127.0.0.1: DMDATA.JP's API v2
// (REST sockets and contracts, and a WebSocket per region) and P2P地震情報's API v2 (its WebSocket
// and history on one port). It runs on a thread of its own, so a test that blocks its own thread
// does not stop it; every call below is thread-safe.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace feedemulator {

struct TFeedEmulatorSettings
{
    std::string DmdataKey = "dmdata-test-key";
    // The service documents no ping interval; a minute is this emulator's choice.
    std::chrono::milliseconds PingInterval{60000};
    // Documented: a ping left unanswered ends the connection within 120 s (error 4891).
    std::chrono::milliseconds PongDeadline{120000};
    // WebSockets open at once for the account, beyond which socket.start answers 409 and a
    // WebSocket start error 4409. Two: one per region.
    int MaxConnections = 2;
    // Append every request and connection event as a JSON line; empty: none.
    std::filesystem::path RecordFile;
};

// One DMDATA telegram: a full eew-information JSON document (header members + "body").
struct TDmdataTelegram
{
    std::string Id; // empty: the SHA-384 of the gzip body, as the service computes it
    std::string Classification = "eew.forecast";
    std::string HeadType = "VXSE45";
    bool Test = false; // head.test: only sockets started with test "including" receive it
    std::string Document;
    long long CapturedMs = 0; // a capture's own time of the line, for a paced replay
};

// How a replay spaces its telegrams: a fixed pause, or the capture's own gaps up to a cap.
struct TReplayPace
{
    enum class TKind
    {
        Fixed,
        Captured
    } Kind = TKind::Fixed;
    std::chrono::milliseconds Pause{1000};
    std::chrono::milliseconds LongestGap{5000};
};

class TFeedEmulator
{
public:
    // Listening when it returns; throws std::runtime_error when a port or the authority fails.
    // Makes a QCoreApplication on the calling thread if there is none yet.
    explicit TFeedEmulator(TFeedEmulatorSettings settings = {});
    ~TFeedEmulator();
    TFeedEmulator(const TFeedEmulator&) = delete;
    TFeedEmulator& operator=(const TFeedEmulator&) = delete;

    std::string DmdataApiHost() const; // "https://127.0.0.1:PORT"
    std::string DmdataWsHosts() const; // "wss://127.0.0.1:P0,wss://127.0.0.1:P1" (tokyo, osaka)
    std::string P2pquakeHost() const;  // "https://127.0.0.1:PORT"
    std::string CaFile() const;        // PEM path of the authority

    // Wraps a telegram (gzip + base64, as documented) into a data frame and sends it on every open
    // DMDATA connection whose socket takes its classification, or on one region's only. Throws
    // std::invalid_argument when the document is not a JSON object.
    void SendDmdata(const TDmdataTelegram& telegram, std::optional<int> onlyRegion = {});
    // Sends a text frame as given (garbage, an oversized frame) on every open DMDATA connection.
    void SendDmdataRaw(const std::string& frameText, std::optional<int> onlyRegion = {});
    // Sends the telegrams one after another at the pace, on this emulator's thread; a later call
    // replaces a replay still running.
    void ReplayDmdata(std::vector<TDmdataTelegram> telegrams, TReplayPace pace);
    bool ReplayRunning() const;

    // Pushes one P2P text to every open P2P connection; a JSON object is kept in the history too.
    void SendP2pquake(const std::string& json);
    // Keeps a JSON object in the history only, never pushed (a report missed while disconnected).
    // Throws std::invalid_argument when it is not a JSON object.
    void AddP2pquakeHistory(const std::string& json);

    // Faults
    void DropDmdata(std::optional<int> region = {}); // closes TCP without a close frame
    void DropP2pquake();
    void SetPinging(bool on); // DMDATA pings (P2P documents none)
    // The next pongs count as missing: once a ping has gone unanswered for PongDeadline the
    // documented close (error 4891) follows. A pong to a later ping answers the earlier ones too, so
    // with a deadline longer than the interval ignore as many pongs as pings fall in it.
    void IgnorePongs(int count);
    // The next history requests are answered 429 with Retry-After.
    void RefuseHistory(int count);

    // What happened, for tests that wait
    int OpenDmdataSockets() const;                         // started via REST and not closed
    std::vector<std::string> DmdataSocketAppNames() const; // of those, "" for none
    int DmdataConnections(int region) const;               // open WebSockets now
    int P2pquakeConnections() const;
    int HistoryRequests() const;
    int DmdataPongs() const; // pongs that answered the latest ping
    // Polls condition until it holds or the deadline passes. On a thread with a Qt event loop it
    // lets that loop run meanwhile, so that clients living there make progress.
    bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline) const;

    // The frame size above which a client should refuse a message (16 MiB), and a data frame just
    // past it.
    static constexpr std::size_t OversizedFrameBytes = 16 * 1024 * 1024 + 1024;
    static std::string OversizedDmdataFrame();

    struct TImpl;

private:
    std::unique_ptr<TImpl> FImpl;
};

// The shared capture's lines as telegrams, in the order of their capture times: eventId (14 digits,
// from earthquake.arrivalTime), serialNo (counting per earthquake), reportDateTime and the header
// members put back, ids unique. Lines with no body are skipped. A cancellation (no earthquake) takes
// the eventId of the earthquake of the telegram just before it. Throws std::runtime_error for a file
// that cannot be read or a line that is not JSON.
std::vector<TDmdataTelegram> LoadDmdataCapture(const std::filesystem::path& ndjson);

} // namespace feedemulator
