#pragma once

// The receiver's 14-digit local time stamps.

#include <QDateTime>
#include <QString>

namespace tremlark {

// A 14-digit local time stamp (yyyymmddhhnnss) as a date-time; an invalid QDateTime (the program's
// zero time) when it is not one. A part that is not a number leaves one error-log line.
QDateTime StrToDateTimeEx2(const QString& text);

} // namespace tremlark
