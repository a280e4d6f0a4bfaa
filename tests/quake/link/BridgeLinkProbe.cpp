// bridge_link_probe: a client of the engine's bridge listener for the end-to-end script, speaking
// the link with the codec as the bridge does, to try what the bridge never sends:
//   bridge_link_probe HOST:PORT KEYHEX replay ID RECORD
//       sends RECORD as message ID, waits for its acknowledgement, sends the same bytes again
//       (the engine must close), then the same bytes on a new connection (the engine must close);
//   bridge_link_probe HOST:PORT KEYHEX forge ID RECORD
//       answers the challenge with a frame tagged under KEYHEX whatever the engine's key is (the
//       engine must close).
// Prints one line per step; exit code 0 when the engine did as it must, 1 otherwise, 2 for usage.
#include "quake/link/BridgeFrame.h"
#include "quake/link/BridgeKey.h"
#include "quake/link/BridgePayload.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>

using namespace tremlark;

namespace {

// Keeps a broken engine from hanging the script; not a speed check.
constexpr int PatienceMs = 30000;

class TConnection
{
public:
    TConnection(const std::string& host, const std::string& port)
    {
        addrinfo hints{};
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0)
            throw std::runtime_error("cannot find " + host);
        FFd = socket(found->ai_family, found->ai_socktype, found->ai_protocol);
        const int connected = FFd < 0 ? -1 : connect(FFd, found->ai_addr, found->ai_addrlen);
        freeaddrinfo(found);
        if (connected != 0)
            throw std::runtime_error("cannot connect to " + host + ":" + port);
    }
    ~TConnection() { close(FFd); }
    TConnection(const TConnection&) = delete;
    TConnection& operator=(const TConnection&) = delete;

    void Send(const std::string& bytes)
    {
        // A closed peer is the answer looked for later, not a reason to die of SIGPIPE.
        if (send(FFd, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size()))
            throw std::runtime_error("the engine took the bytes only in part");
    }
    // Some bytes; "" once the engine closed. Throws when nothing comes in time.
    std::string Receive()
    {
        pollfd readable{FFd, POLLIN, 0};
        if (poll(&readable, 1, PatienceMs) != 1)
            throw std::runtime_error("the engine said nothing in time");
        char buffer[4096];
        const ssize_t got = recv(FFd, buffer, sizeof buffer, 0);
        return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : std::string();
    }
    // Whether the engine closes the connection (what it sends before is read and dropped).
    bool EngineCloses()
    {
        try {
            for (;;)
                if (Receive().empty())
                    return true;
        } catch (const std::exception&) {
            return false;
        }
    }

private:
    int FFd = -1;
};

// The challenge's nonce, its tag checked by `reader` (made under the zero nonce, and under the
// challenge's nonce afterwards), or not checked at all for a forger.
std::string ReadChallenge(TConnection& connection, TBridgeFrameReader* reader)
{
    std::string bytes;
    for (;;) {
        const std::string more = connection.Receive();
        if (more.empty())
            throw std::runtime_error("the engine closed before its challenge");
        if (!reader) {
            bytes += more;
            if (bytes.size() >= bridge_link::HeaderSize + bridge_link::NonceSize + bridge_link::TagSize)
                return bytes.substr(bridge_link::HeaderSize, bridge_link::NonceSize);
            continue;
        }
        reader->Feed(more);
        const TBridgeReadResult result = reader->Next();
        if (result.NeedsMore())
            continue;
        if (!result.Frame || result.Frame->Type != TBridgeFrameType::Challenge)
            throw std::runtime_error(std::string("the challenge fails: ") + BridgeFrameErrorText(result.Error));
        reader->SetNonce(result.Frame->Payload);
        return result.Frame->Payload;
    }
}

int Replay(const std::string& host, const std::string& port, const std::string& key, std::uint64_t id,
           const std::string& record)
{
    std::string frame;
    {
        TConnection first(host, port);
        TBridgeFrameReader reader(key, bridge_link::FromEngine, bridge_link::ZeroNonce);
        const std::string nonce = ReadChallenge(first, &reader);
        frame = TBridgeFrameWriter(key, bridge_link::FromBridge, nonce).Write(TBridgeFrameType::Record, id, record);
        first.Send(frame);
        TBridgeReadResult ack = reader.Next();
        while (ack.NeedsMore()) {
            const std::string more = first.Receive();
            if (more.empty())
                throw std::runtime_error("the engine closed instead of acknowledging");
            reader.Feed(more);
            ack = reader.Next();
        }
        if (!ack.Frame || ack.Frame->Type != TBridgeFrameType::Ack || DecodeAckPayload(ack.Frame->Payload) < id)
            throw std::runtime_error("the engine did not acknowledge the record");
        std::printf("acknowledged: message %llu\n", static_cast<unsigned long long>(id));
        first.Send(frame);
        if (!first.EngineCloses())
            throw std::runtime_error("the engine took the same frame twice on one connection");
        std::printf("closed after the same frame again\n");
    }
    TConnection second(host, port);
    TBridgeFrameReader reader(key, bridge_link::FromEngine, bridge_link::ZeroNonce);
    ReadChallenge(second, &reader);
    second.Send(frame);
    if (!second.EngineCloses())
        throw std::runtime_error("the engine took an earlier connection's frame");
    std::printf("closed after an earlier connection's frame\n");
    return 0;
}

int Forge(const std::string& host, const std::string& port, const std::string& key, std::uint64_t id,
          const std::string& record)
{
    TConnection connection(host, port);
    const std::string nonce = ReadChallenge(connection, nullptr);
    TBridgeFrameWriter writer(key, bridge_link::FromBridge, nonce);
    connection.Send(writer.Write(TBridgeFrameType::Record, id, record));
    if (!connection.EngineCloses())
        throw std::runtime_error("the engine did not close after a frame under another key");
    std::printf("closed after a frame under another key\n");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: bridge_link_probe HOST:PORT KEYHEX replay|forge ID RECORD\n");
        return 2;
    }
    const std::string address = argv[1];
    const std::size_t colon = address.rfind(':');
    const std::optional<std::string> key = BridgeKeyFromHex(argv[2]);
    const std::string mode = argv[3];
    if (colon == std::string::npos || !key || (mode != "replay" && mode != "forge")) {
        std::fprintf(stderr, "usage: bridge_link_probe HOST:PORT KEYHEX replay|forge ID RECORD\n");
        return 2;
    }
    try {
        const std::uint64_t id = std::stoull(argv[4]);
        const std::string host = address.substr(0, colon);
        const std::string port = address.substr(colon + 1);
        return mode == "replay" ? Replay(host, port, *key, id, argv[5]) : Forge(host, port, *key, id, argv[5]);
    } catch (const std::exception& e) {
        std::printf("failed: %s\n", e.what());
        return 1;
    }
}
