/*
 * Flattens an early-warning record into one line of 21 comma-separated fields and wraps that line,
 * with the ids that tell reports apart, in a TFeedReport. MakeFeedReport calls RecordLine, and
 * both pass text through Cleaned.
 */
#include "EewRecord.h"

#include "FeedTime.h"

#include <QStringList>

namespace tremlark::feed {
namespace {

QString Cleaned(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar ch : text) {
        // A comma would shift the fields after it and a line break would split the record, so
        // "A,B" becomes "AB".
        if (ch == u',' || ch.category() == QChar::Other_Control)
            continue;
        out.append(ch);
    }
    return out;
}

} // namespace

QString RecordLine(const TEewRecord& record)
{
    // A field is known by its position alone, so one without a value stays as an empty string. A
    // list inside a field needs a separator other than the comma, which Cleaned removes.
    const QStringList fields{
        QString::number(static_cast<int>(record.Kind)),
        record.EarthquakeId,
        QString::number(record.Serial),
        record.Final ? QStringLiteral("1") : QStringLiteral("0"),
        RecordTime(record.Announced),
        RecordTime(record.Received),
        RecordTime(record.Origin),
        record.EpicentreName,
        record.EpicentreCode,
        record.Position,
        record.Magnitude,
        record.Depth,
        record.AreaIntensity,
        record.MaxIntensity,
        QString(), // P-wave arrival: the agency issues none
        record.SArrival,
        record.Accuracy,
        record.WarnedAreas,
        record.Computation,
        QString(), // image number: no feed brings a map
        QString(), // certainty: no feed has it
    };
    QStringList cleaned;
    cleaned.reserve(fields.size());
    for (const QString& field : fields)
        cleaned.append(Cleaned(field));
    return cleaned.join(u',');
}

TFeedReport MakeFeedReport(const TEewRecord& record, const QString& source, const QString& telegramId)
{
    TFeedReport report;
    report.Line = RecordLine(record);
    // Cleaned the same way as in the line, so this id equals the line's second field.
    report.EarthquakeId = Cleaned(record.EarthquakeId);
    report.Serial = record.Serial;
    report.Kind = record.Kind;
    report.Source = source;
    report.TelegramId = telegramId;
    return report;
}

} // namespace tremlark::feed
