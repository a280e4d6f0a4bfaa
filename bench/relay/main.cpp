// rtt-relay --listen PORT --to HOST:PORT --rtt MS
//
// Relays TCP connections from 127.0.0.1:PORT (0: a free port) to HOST:PORT as if the target were
// MS milliseconds of round trip away. Prints "listening on 127.0.0.1:PORT" once ready; SIGINT or
// SIGTERM closes every connection and ends it.
#include "RttRelay.h"

#include <signal.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>

namespace {

std::optional<int> Number(const std::string& text, int largest)
{
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 0 || value > largest)
        return std::nullopt;
    return value;
}

int Usage()
{
    std::fprintf(stderr, "usage: rtt-relay --listen PORT --to HOST:PORT --rtt MS\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::optional<int> listenPort, targetPort, rtt;
    std::string targetHost;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i], value = argv[i + 1];
        if (name == "--listen")
            listenPort = Number(value, 65535);
        else if (name == "--rtt")
            rtt = Number(value, 60000);
        else if (name == "--to" && value.rfind(':') != std::string::npos) {
            targetHost = value.substr(0, value.rfind(':'));
            targetPort = Number(value.substr(value.rfind(':') + 1), 65535);
        } else
            return Usage();
    }
    if (argc != 7 || !listenPort || !targetPort || !rtt || targetHost.empty())
        return Usage();

    // Blocked before the relay's thread starts, so that only sigwait below takes them.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    try {
        rttrelay::TRttRelay relay(targetHost, *targetPort, std::chrono::milliseconds(*rtt), *listenPort);
        std::printf("listening on 127.0.0.1:%d\n", relay.Port());
        std::fflush(stdout);
        int signal = 0;
        sigwait(&stop, &signal);
        std::fprintf(stderr, "rtt-relay: %zu connection(s) accepted\n", relay.ConnectionsAccepted());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "rtt-relay: %s\n", error.what());
        return 1;
    }
    return 0;
}
