/*
 * Gives each test its own application folder, a fixed time zone and a clock that returns FNow.
 * SetUp installs them before the test body, and TearDown takes the clock and codec notifier out
 * again.
 */
#include "QuakeTestSupport.h"

#include <QFile>

#include <cstdlib>
#include <ctime>

namespace quaketest {
namespace {

// Local time must not depend on the machine running the tests.
const bool g_zoneFixed = [] {
    setenv("TZ", "Asia/Tokyo", 1);
    tzset();
    return true;
}();

} // namespace

void QuakeTest::SetUp()
{
    ASSERT_TRUE(g_zoneFixed);
    SetAppDir(Folder());
    // The lambda reads FNow at each call, so SetNow takes effect at once. It holds this, so
    // TearDown must remove it before the fixture is destroyed.
    tremlark::SetClock([this] { return FNow; });
}

void QuakeTest::TearDown()
{
    tremlark::SetClock({});
    tremlark::SetCodecFailureNotifier({});
}

QString QuakeTest::Folder() const
{
    return QString::fromStdString(FTemp.Path().string());
}

QByteArray QuakeTest::ReadAppFile(const QString& name) const
{
    QFile file(Folder() + u'/' + name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QStringList QuakeTest::ErrorLogLines() const
{
    QStringList lines =
        QString::fromUtf8(ReadAppFile(QString::fromLatin1(tremlark::ErrorLogFileName))).split(QStringLiteral("\r\n"));
    // A final CR LF leaves one empty piece after the split, as does an empty or absent log.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QDateTime Local(int year, int month, int day, int hour, int minute, int second, int msec)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second, msec));
}

} // namespace quaketest
