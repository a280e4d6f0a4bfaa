/*
 * Lets window tests run against a real engine in a folder of their own. SetUp prepares what the
 * whole process shares (environment, application object, AppDir, flags, the runner for the sample
 * window) before a test calls StartEngine, and TearDown ends the engine before it takes back the
 * proxy variables and the runner. Tests then wait with RunUntil and read the logs from the folder.
 */
#include "AppTestSupport.h"

#include "DisplayTweetUnit.h"
#include "common/AppFolder.h"
#include "quake/LibraryBinding.h"
#include "quake/TremlarkCommonUnit.h"
#include "wrenpost2/ProcessFlags.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QInputDevice>
#include <QRegularExpression>
#include <QThread>

#include <atomic>
#include <cstdlib>
#include <unistd.h>

namespace apptest {
namespace {

QApplication& Application()
{
    // QApplication keeps references to argc and argv, so they are static like the object itself,
    // which is made on the first call and shared by the later tests.
    static int argc = 1;
    static char name[] = "tremlark_app_tests";
    static char* argv[] = {name, nullptr};
    // Qt's device registry must outlive the application, whose input devices leave it at exit.
    (void)QInputDevice::devices();
    static QApplication app(argc, argv);
    return app;
}

QString BlockName()
{
    static std::atomic<int> next{0};
    // The process id separates test programs running side by side, the counter the blocks within
    // one program.
    return QStringLiteral("tremwin-test-%1-%2").arg(getpid()).arg(next++);
}

QStringList LogLines(const QByteArray& bytes)
{
    QStringList lines;
    // Takes "2024/03/01 09:05:00-" off the front of a line, so that tests need not know the time.
    static const QRegularExpression stamp(QStringLiteral("^\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d-"));
    for (const QString& line : QString::fromUtf8(bytes).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        lines << QString(line).remove(stamp);
    return lines;
}

} // namespace

TestBlock::TestBlock() : TMMFileStringList(true, BlockName())
{}

void AppTest::SetUp()
{
    // The networks a settings page names (misskey.example, bsky.social) are made at once and warm
    // up at once: through a proxy that is not there, so that no request leaves the machine.
    setenv("https_proxy", "http://127.0.0.1:1", 1);
    setenv("no_proxy", "127.0.0.1,localhost", 1);
    Application();
    SetAppDir(Folder());
    tremlark::BindLibraryToProgram();
    wrenpost::Terminating = false;
    wrenpost::IsPosting = false;
    // The runner holds this test object, so TearDown must replace it before the object is gone.
    tremlark::app::TDisplayForm::SetModalRunner([this](tremlark::app::TDisplayForm& form) { FSamples << form.Text(); });
}

void AppTest::TearDown()
{
    FEngine.reset();
    unsetenv("https_proxy");
    unsetenv("no_proxy");
    tremlark::app::TDisplayForm::SetModalRunner({});
    wrenpost::Terminating = false;
}

tremlark::TTremlarkEngine& AppTest::StartEngine(std::unique_ptr<tremlark::TMMFileStringList> block, bool keepFiles)
{
    if (!block)
        block = std::make_unique<TestBlock>();
    // The new engine is constructed before the assignment destroys an earlier one. A test that
    // must not have both at once calls StopEngine first.
    FEngine = std::make_unique<tremlark::TTremlarkEngine>(std::move(block), keepFiles);
    FEngine->Start();
    return *FEngine;
}

QString AppTest::Folder() const
{
    return QString::fromStdString(FTemp.Path().string());
}

QString AppTest::AppFile(const QString& name) const
{
    return Folder() + u'/' + name;
}

QByteArray AppTest::ReadAppFile(const QString& name) const
{
    QFile file(AppFile(name));
    // A file that cannot be opened reads as empty, so the log functions give no lines before a log
    // exists.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void AppTest::WriteAppFile(const QString& name, const QByteArray& bytes) const
{
    QFile file(AppFile(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QStringList AppTest::ErrorLog() const
{
    return LogLines(ReadAppFile(QString::fromLatin1(tremlark::ErrorLogFileName)));
}

QStringList AppTest::InfoLog() const
{
    return LogLines(ReadAppFile(QString::fromLatin1(tremlark::InfoLogFileName)));
}

bool AppTest::RunUntil(const std::function<bool()>& done)
{
    QDeadlineTimer limit(30000);
    while (!done() && !limit.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    // The condition is asked once more, so one that came true in the last pass before the 30
    // seconds ran out still counts.
    return done();
}

QStringList Unstamped(const QStringList& lines)
{
    // Memo lines have a space on both sides of the dash, unlike the log files, so the two patterns
    // cannot be shared.
    static const QRegularExpression stamp(QStringLiteral("^\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d - "));
    QStringList result;
    for (const QString& line : lines)
        result << QString(line).remove(stamp);
    return result;
}

} // namespace apptest
