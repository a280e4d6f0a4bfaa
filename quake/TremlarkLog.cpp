#include "quake/TremlarkLog.h"

#include "common/AppFolder.h"
#include "platform/ExclusiveAppend.h"
#include "quake/Clock.h"

#include <mutex>

namespace tremlark {
namespace {

// Two threads of this process opening the file at once would shut each other out and lose a
// line; taking turns here leaves only other programs able to make us drop one.
std::mutex g_logWriters;
LogEcho g_echo; // guarded by g_logWriters

void AppendLogLine(const char* fileName, const QString& place, const QString& message) noexcept
{
    try {
        const QString line = LogLine(Now(), place, message);
        const QByteArray bytes = line.toUtf8();
        const QString path = AppFilePath(QString::fromLatin1(fileName));
        std::lock_guard lock(g_logWriters);
        // The echo is the one record left when the file cannot be written.
        platform::AppendExclusive(std::filesystem::path(path.toStdU16String()),
                                  std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
        if (g_echo)
            g_echo(fileName == ErrorLogFileName, line);
    } catch (...) {
        // The log is the last resort: nowhere left to report to.
    }
}

} // namespace

QString LogLine(const QDateTime& time, const QString& place, const QString& message)
{
    return time.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")) + u'-' + place + u':' + message +
           QStringLiteral("\r\n");
}

void WriteErrorLog(const QString& place, const QString& message)
{
    AppendLogLine(ErrorLogFileName, place, message);
}

void WriteInfoLog(const QString& place, const QString& message)
{
    AppendLogLine(InfoLogFileName, place, message);
}

void SetLogEcho(LogEcho echo)
{
    std::lock_guard lock(g_logWriters);
    g_echo = std::move(echo);
}

} // namespace tremlark
