#pragma once

// The program's two append-only log files in AppDir.

#include <QDateTime>
#include <QString>

#include <functional>

namespace tremlark {

inline constexpr char ErrorLogFileName[] = "TremlarkError.log";
inline constexpr char InfoLogFileName[] = "TremlarkInfo.log";

// "yyyy/mm/dd hh:nn:ss-" + place + ":" + message + CR LF.
QString LogLine(const QDateTime& time, const QString& place, const QString& message);

// Append one line to the log in AppDir. Never fail towards the caller: a line that cannot be
// written (file held by another program, no right, disk full) is dropped.
void WriteErrorLog(const QString& place, const QString& message);
void WriteInfoLog(const QString& place, const QString& message);

// Also hands every log line to `echo` (error: from the error log), on the writer's thread, after
// it was written; an empty function stops it. Set before other threads may write.
using LogEcho = std::function<void(bool error, const QString& line)>;
void SetLogEcho(LogEcho echo);

} // namespace tremlark
