#pragma once

// The times of the providers' messages and of the record.

#include <QDateTime>
#include <QString>

namespace tremlark::feed {

// "yyyyMMddHHmmss" in the machine's local zone, as the program compares it with the local clock;
// "" for an invalid time.
QString RecordTime(const QDateTime& time);

// An ISO 8601 time such as "2024-01-01T16:10:07+09:00" (DMDATA). One without an offset is read as
// Japan time, which the agency's times are; invalid for anything else.
QDateTime ParseIsoTime(const QString& text);

// "yyyy/MM/dd HH:mm:ss" with optional milliseconds in Japan time (P2P); invalid for anything else.
QDateTime ParseJapanTime(const QString& text);

} // namespace tremlark::feed
