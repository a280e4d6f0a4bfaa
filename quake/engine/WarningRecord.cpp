/*
 * Sorts a raw record line by its first character and parses it into the item list that its kind
 * needs.
 */
#include "quake/engine/WarningRecord.h"

#include "quake/KmmComposer.h"
#include "quake/TweetTemplate.h"

namespace tremlark {

TWarningRecord ReadWarningRecord(const QString& line, const TComposeContext& context)
{
    TWarningRecord record;
    record.Line = line;
    const QChar type = line.isEmpty() ? QChar() : line.front();
    // Only the first character is tested, so a line starting "12" counts as type 1. The empty
    // check also covers the null QChar set above.
    if (line.isEmpty() || type < u'0' || type > u'9') {
        record.Kind = TRecordKind::Invalid;
        record.Invalid =
            QStringLiteral("'%1' is not a valid integer value")
                .arg(type.isNull() || type.category() == QChar::Other_Control ? QStringLiteral("?") : QString(type));
        return record;
    }
    // Types 6 to 9 match neither branch and keep the record's default kind, with only Line set.
    if (type <= u'4') {
        record.Kind = TRecordKind::Warning;
        MakeList(line, record.List, context);
        record.Facts = TReportFacts::Of(record.List);
        record.Report = QStringLiteral("earthquake %1 %2").arg(record.Facts->QuakeId, record.Facts->Serial);
    } else if (type == u'5') {
        record.Kind = TRecordKind::StrongMotion;
        MakeKMMList(line, record.List);
        // Section 1 is the second comma-separated field: "5,A,B" gives "A".
        record.Report =
            QStringLiteral("detection %1 %2").arg(line.section(u',', 1, 1), record.List.Value(ReportNumberItem));
    }
    return record;
}

} // namespace tremlark
