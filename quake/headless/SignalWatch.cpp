/*
 * Carries a Unix signal from its handler to the Qt event loop through a non-blocking pipe. The
 * handler writes the signal's number as one byte; the notifier on the read end then has Read emit
 * StopAsked or ReloadAsked. Pipe and notifier are ready before the handlers go in, and the
 * destructor restores the default actions before it closes the pipe.
 */
#include "SignalWatch.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <string>

namespace tremlark::headless {
namespace {

// Read by a handler that may run on any thread.
std::atomic<int> g_writeEnd{-1};
constexpr int Watched[] = {SIGTERM, SIGINT, SIGHUP};

void OnSignal(int signal)
{
    // A write may change errno, which the interrupted code may be about to check.
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(g_writeEnd, &number, 1);
    errno = saved;
}

} // namespace

TSignalWatch::TSignalWatch(QObject* parent) : QObject(parent)
{
    if (::pipe2(FPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error(std::string("cannot make the signal pipe: ") + std::strerror(errno));
    g_writeEnd = FPipe[1];
    FNotifier = new QSocketNotifier(FPipe[0], QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, &TSignalWatch::Read);
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : Watched)
        ::sigaction(signal, &action, nullptr);
}

TSignalWatch::~TSignalWatch()
{
    for (const int signal : Watched)
        std::signal(signal, SIG_DFL);
    g_writeEnd = -1;
    delete FNotifier;
    ::close(FPipe[0]);
    ::close(FPipe[1]);
}

void TSignalWatch::Read()
{
    // Several signals can wait behind one wake-up, so the pipe is read until the non-blocking read
    // finds it empty.
    unsigned char numbers[16];
    for (ssize_t n; (n = ::read(FPipe[0], numbers, sizeof numbers)) > 0;) {
        for (ssize_t i = 0; i < n; ++i) {
            if (numbers[i] == SIGHUP)
                emit ReloadAsked();
            else
                emit StopAsked(numbers[i]);
        }
    }
}

} // namespace tremlark::headless
