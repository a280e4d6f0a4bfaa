// wrenpost-feed-emulator [options]: serves the two early-warning services until SIGINT or SIGTERM,
// doing the commands it reads on standard input.
#include "FeedEmulatorCommands.h"
#include "FeedEmulatorOptions.h"
#include "feedemulator/CaptureToP2pquake.h"
#include "feedemulator/FeedEmulator.h"

#include <QCoreApplication>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <string>
#include <thread>

namespace {

// Exit codes: 1 when loading, converting or starting fails, 2 for a bad command line; help and a
// normal stop give 0.
constexpr int ExitFailure = 1;
constexpr int ExitUsage = 2;

// Shared with the reader of standard input, which may still be blocked in a read when main ends.
struct TCommandState
{
    // Held by the reader while it runs a command and by main while it destroys the emulator, so no
    // command can touch an emulator that is going away.
    std::mutex Mutex;
    std::atomic<bool> Stopping{false};
};

// Blocked before any thread starts, so every thread inherits the mask and sigwait sees them.
sigset_t BlockStopSignals()
{
    sigset_t stopSet;
    sigemptyset(&stopSet);
    sigaddset(&stopSet, SIGINT);
    sigaddset(&stopSet, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSet, nullptr);
    return stopSet;
}

} // namespace

int main(int argc, char** argv)
{
    feedemulator::TFeedEmulatorOptions options;
    try {
        options = feedemulator::ParseFeedEmulatorOptions(argc, argv);
    } catch (const feedemulator::EUsageError& error) {
        std::cerr << "wrenpost-feed-emulator: " << error.what() << "\n";
        feedemulator::PrintFeedEmulatorUsage(std::cerr);
        return ExitUsage;
    }
    if (options.Help) {
        feedemulator::PrintFeedEmulatorUsage(std::cout);
        return 0;
    }
    // Converts the capture, prints it and exits; no port is opened and no signal is blocked on
    // this path.
    if (!options.PrintP2pquake.empty()) {
        try {
            for (const std::string& object : feedemulator::CaptureToP2pquake(
                     feedemulator::LoadDmdataCapture(options.Replay), options.PrintP2pquake))
                std::cout << object << "\n";
            return 0;
        } catch (const std::exception& error) {
            std::cerr << "wrenpost-feed-emulator: " << error.what() << std::endl;
            return ExitFailure;
        }
    }
    // Must stay ahead of QCoreApplication and the emulator: a thread started earlier would keep
    // the signals unblocked, and one of them could then end the process without the orderly stop
    // below.
    const sigset_t stopSignals = BlockStopSignals();
    QCoreApplication application(argc, argv);
    auto* state = new TCommandState; // never freed: the reader thread may outlive main
    std::unique_ptr<feedemulator::TFeedEmulator> emulator;
    try {
        // Both files are loaded before the emulator exists, so an unreadable one ends the program
        // before any port opens.
        std::vector<feedemulator::TDmdataTelegram> replay;
        if (!options.Replay.empty())
            replay = feedemulator::LoadDmdataCapture(options.Replay);
        std::vector<std::string> p2pquake;
        if (!options.P2pquakeReplay.empty())
            p2pquake = feedemulator::LoadP2pquakeObjects(options.P2pquakeReplay);
        emulator = std::make_unique<feedemulator::TFeedEmulator>(options.Settings);
        // Never freed, like state: the detached reader may still hold the pointer when main
        // returns.
        auto* commands = new feedemulator::TFeedEmulatorCommands(*emulator, std::move(replay), options.Pace,
                                                                 std::move(p2pquake), state->Stopping);
        // Printed only after the constructor has returned, when the ports are already listening.
        // std::endl flushes, so a program reading this through a pipe gets the addresses at once.
        std::cout << "listening dmdata-api=" << emulator->DmdataApiHost() << " dmdata-ws=" << emulator->DmdataWsHosts()
                  << " p2pquake=" << emulator->P2pquakeHost() << " ca=" << emulator->CaFile() << std::endl;
        // Detached because a join could wait forever on getline. End of input finishes only this
        // thread; the emulator serves on until a signal.
        std::thread([state, commands] {
            std::string line;
            while (std::getline(std::cin, line)) {
                // Taken after the line has been read, so a reader waiting for input never holds up
                // the shutdown.
                std::lock_guard lock(state->Mutex);
                if (state->Stopping)
                    return;
                // An exception that left the thread would terminate the whole process; a failed
                // command is reported and the next line read.
                try {
                    const std::string error = commands->Run(line);
                    if (!error.empty())
                        std::cerr << "wrenpost-feed-emulator: " << error << std::endl;
                } catch (const std::exception& error) {
                    std::cerr << "wrenpost-feed-emulator: " << line << ": " << error.what() << std::endl;
                }
            }
        }).detach();
    } catch (const std::exception& error) {
        std::cerr << "wrenpost-feed-emulator: " << error.what() << std::endl;
        return ExitFailure;
    }
    int received = 0;
    // Main runs no Qt event loop and simply sleeps here, as the emulator works on its own thread.
    sigwait(&stopSignals, &received);
    // Set before the mutex is taken, so a reader that gets the lock after main finds the flag up
    // and returns without using the emulator.
    state->Stopping = true;
    {
        // A command under way finishes first; the reader does none after this.
        std::lock_guard lock(state->Mutex);
        emulator.reset();
    }
    return 0;
}
