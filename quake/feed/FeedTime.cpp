/*
 * Converts between the providers' time texts and QDateTime. Both parsers return an invalid time
 * for text they cannot read, and RecordTime turns that into an empty string, so callers need no
 * exception handling.
 */
#include "FeedTime.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace tremlark::feed {
namespace {

// Japan keeps no summer time: a fixed offset needs no zone database.
QTimeZone JapanTime()
{
    return QTimeZone(9 * 3600);
}

} // namespace

QString RecordTime(const QDateTime& time)
{
    return time.isValid() ? time.toLocalTime().toString(QStringLiteral("yyyyMMddHHmmss")) : QString();
}

QDateTime ParseIsoTime(const QString& text)
{
    QDateTime time = QDateTime::fromString(text.trimmed(), Qt::ISODateWithMs);
    if (!time.isValid())
        return {};
    // Qt marks a time without an offset as local. The digits are kept and only the zone is
    // replaced: "2024-01-01T16:10:07" becomes 07:10:07 UTC on any machine.
    if (time.timeSpec() == Qt::LocalTime)
        time = QDateTime(time.date(), time.time(), JapanTime());
    return time;
}

QDateTime ParseJapanTime(const QString& text)
{
    static const QRegularExpression pattern(
        QStringLiteral(R"(^(\d{4})/(\d{1,2})/(\d{1,2}) (\d{1,2}):(\d{2}):(\d{2})(?:\.(\d{1,3}))?$)"));
    const QRegularExpressionMatch match = pattern.match(text.trimmed());
    if (!match.hasMatch())
        return {};
    const auto number = [&](int group) { return match.captured(group).toInt(); };
    int msec = 0;
    if (match.hasCaptured(7)) {
        // ".2" is 200 ms, ".25" 250 ms.
        const QString fraction = match.captured(7).leftJustified(3, u'0');
        msec = fraction.toInt();
    }
    const QDate date(number(1), number(2), number(3));
    const QTime time(number(4), number(5), number(6), msec);
    // The pattern checks only the digits' layout; month 13 or hour 25 is caught here.
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time, JapanTime());
}

} // namespace tremlark::feed
