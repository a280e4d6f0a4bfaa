#pragma once

// Small services every part of the warning poster uses: the two log files, the record-field
// splitter, the receiver's 14-digit time stamps, Base64 and the scrambling of one stored value.

#include "AppFolder.h"
#include "Clock.h"

#include <QByteArray>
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

// Takes the first comma-separated field off line (no quoting: every comma separates).
void CutField(QString& line, QString& field);
// The same, returning the field.
QString CutField(QString& line);

// A 14-digit local time stamp (yyyymmddhhnnss) as a date-time; an invalid QDateTime (the program's
// zero time) when it is not one. A part that is not a number leaves one error-log line.
QDateTime StrToDateTimeEx2(const QString& text);

// Standard Base64 with padding and no line breaks.
QByteArray Encode(const QByteArray& data);
// Inverse of Encode, group by group of four characters; characters after the last whole group
// are ignored.
QByteArray Decode(const QByteArray& data);
// Scrambles, then Base64.
QByteArray Encrypt(const QByteArray& data);
// Base64 decoding, then unscrambling; input that decodes to nothing comes back unchanged.
QByteArray Decrypt(const QByteArray& data);

// Where the failure messages of the four routines above go ("******Encode: " + message and so on).
// The program binds it to a message box; unset, the message goes to the error log.
using FailureNotifier = std::function<void(const QString&)>;
void SetCodecFailureNotifier(FailureNotifier notifier);

} // namespace tremlark
