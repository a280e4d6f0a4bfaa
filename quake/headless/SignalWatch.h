#pragma once

// SIGTERM, SIGINT and SIGHUP turned into signals on the main thread: a handler may only write to
// a pipe, so the event loop reads it there.

#include <QObject>

class QSocketNotifier;

namespace tremlark::headless {

class TSignalWatch : public QObject
{
    Q_OBJECT
public:
    // One per process: it installs the handlers, and its destruction restores the defaults.
    explicit TSignalWatch(QObject* parent = nullptr);
    ~TSignalWatch() override;

signals:
    void StopAsked(int signal); // SIGTERM or SIGINT
    void ReloadAsked();         // SIGHUP

private:
    void Read();

    int FPipe[2] = {-1, -1};
    QSocketNotifier* FNotifier = nullptr;
};

} // namespace tremlark::headless
