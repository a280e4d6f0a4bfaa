#pragma once

// What the feed tests share: an application object for the feeds' event loop, a program folder of
// the test's own, the log lines the feeds write, and a wait that keeps the loop turning.

#include "QuakeTestSupport.h"
#include "quake/TremlarkLog.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <mutex>

namespace feedtest {

QCoreApplication& Application();

// Turns the event loop until done() or the limit; done()'s last answer.
bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(30));

// The log lines written while it lives, as "place:message" without the time stamp; they come from
// the pool's threads too.
class TLogLines
{
public:
    TLogLines();
    ~TLogLines();
    TLogLines(const TLogLines&) = delete;
    TLogLines& operator=(const TLogLines&) = delete;

    QStringList Info() const;
    QStringList Errors() const;
    // Lines of one log under a place ("TDmdataFeed.Drop") that hold the text.
    int Count(bool error, const QString& place, const QString& text = {}) const;
    // Both logs, for a failure message.
    QString All() const;

private:
    mutable std::mutex FMutex;
    QStringList FInfo;
    QStringList FErrors;
};

class FeedTest : public quaketest::QuakeTest
{
protected:
    void SetUp() override
    {
        Application();
        quaketest::QuakeTest::SetUp();
    }

    TLogLines FLog;
};

} // namespace feedtest
