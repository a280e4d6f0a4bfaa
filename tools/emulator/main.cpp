// wrenpost-emulator --port N [--record FILE]: serves until SIGINT or SIGTERM.
#include "Emulator.h"

#include <csignal>
#include <cstdio>
#include <exception>
#include <iostream>
#include <optional>
#include <string>

namespace {

constexpr int ExitFailure = 1;
constexpr int ExitUsage = 2;

struct Options
{
    int Port = 0;
    std::string RecordFile;
};

void PrintUsage()
{
    std::cerr << "usage: wrenpost-emulator --port N [--record FILE]\n"
                 "  --port N       port on 127.0.0.1 to listen on (0 picks a free one)\n"
                 "  --record FILE  append every request received as one JSON line\n";
}

std::optional<int> ParsePort(const std::string& text)
{
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    int port = std::stoi(text);
    if (port > 65535)
        return std::nullopt;
    return port;
}

std::optional<Options> ParseArguments(int argc, char** argv)
{
    Options options;
    bool havePort = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (i + 1 >= argc)
            return std::nullopt;
        const std::string value = argv[++i];
        if (argument == "--port" && !havePort) {
            auto port = ParsePort(value);
            if (!port)
                return std::nullopt;
            options.Port = *port;
            havePort = true;
        } else if (argument == "--record" && options.RecordFile.empty() && !value.empty()) {
            options.RecordFile = value;
        } else {
            return std::nullopt;
        }
    }
    if (!havePort)
        return std::nullopt;
    return options;
}

// Blocked before any thread starts, so every server thread inherits the mask and sigwait sees them.
sigset_t BlockStopSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    return signals;
}

} // namespace

int main(int argc, char** argv)
{
    const auto options = ParseArguments(argc, argv);
    if (!options) {
        PrintUsage();
        return ExitUsage;
    }
    const sigset_t stopSignals = BlockStopSignals();
    try {
        emulator::Emulator server;
        if (!options->RecordFile.empty())
            server.SetRecordFile(options->RecordFile);
        server.Start(options->Port);
        std::cout << "listening on " << server.BaseUrl() << " ca=" << server.CaFile() << std::endl;
        int received = 0;
        sigwait(&stopSignals, &received);
        server.Stop();
    } catch (const std::exception& error) {
        std::cerr << "wrenpost-emulator: " << error.what() << std::endl;
        return ExitFailure;
    }
    return 0;
}
