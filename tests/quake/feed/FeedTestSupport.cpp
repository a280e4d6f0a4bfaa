#include "FeedTestSupport.h"

#include <QDeadlineTimer>
#include <QThread>

namespace feedtest {

QCoreApplication& Application()
{
    static int argc = 1;
    static char name[] = "feed_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    QDeadlineTimer deadline(limit.count());
    while (!done()) {
        if (deadline.hasExpired())
            return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

TLogLines::TLogLines()
{
    tremlark::SetLogEcho([this](bool error, const QString& line) {
        // "yyyy/MM/dd HH:mm:ss-" before, CR LF after.
        const QString bare = line.mid(line.indexOf(u'-') + 1).chopped(2);
        std::lock_guard lock(FMutex);
        (error ? FErrors : FInfo) << bare;
    });
}

TLogLines::~TLogLines()
{
    tremlark::SetLogEcho({});
}

QStringList TLogLines::Info() const
{
    std::lock_guard lock(FMutex);
    return FInfo;
}

QStringList TLogLines::Errors() const
{
    std::lock_guard lock(FMutex);
    return FErrors;
}

int TLogLines::Count(bool error, const QString& place, const QString& text) const
{
    std::lock_guard lock(FMutex);
    int count = 0;
    for (const QString& line : error ? FErrors : FInfo)
        if (line.startsWith(place + u':') && line.contains(text))
            ++count;
    return count;
}

QString TLogLines::All() const
{
    std::lock_guard lock(FMutex);
    return QStringLiteral("info:\n  ") + FInfo.join(QStringLiteral("\n  ")) + QStringLiteral("\nerrors:\n  ") +
           FErrors.join(QStringLiteral("\n  "));
}

} // namespace feedtest
