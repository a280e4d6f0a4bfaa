/*
 * Reads a 14-digit stamp into a date and time and answers an invalid QDateTime when the length, a
 * number or the calendar does not fit.
 */
#include "quake/TimeStamp.h"

#include "quake/NumberText.h"
#include "quake/TremlarkLog.h"

#include <optional>

namespace tremlark {

QDateTime StrToDateTimeEx2(const QString& text)
{
    if (text.size() != 14)
        return {};
    int parts[6] = {};
    // "20240131093005" is cut into 2024, 01, 31, 09, 30 and 05.
    const int starts[6] = {0, 4, 6, 8, 10, 12};
    const int lengths[6] = {4, 2, 2, 2, 2, 2};
    for (int i = 0; i < 6; ++i) {
        const QString part = text.mid(starts[i], lengths[i]);
        const std::optional<int> value = ParseInteger(part);
        if (!value) {
            WriteErrorLog(QStringLiteral("StrToDateTimeEx2"),
                          QStringLiteral("'%1' is not a valid integer value").arg(part));
            return {};
        }
        parts[i] = *value;
    }
    const QDate date(parts[0], parts[1], parts[2]);
    const QTime time(parts[3], parts[4], parts[5]);
    // Digits alone do not make a date: month 13 or hour 24 parses as a number and is turned away
    // here.
    if (!date.isValid() || !time.isValid())
        return {};
    QDateTime result(date, time);
    return result.isValid() ? result : QDateTime();
}

} // namespace tremlark
