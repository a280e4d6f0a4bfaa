/*
 * Joins a drain time, a hyphen and an entry into one log line.
 */
#include "demo/LogViewLine.h"

namespace quillbench {

QString LogViewLine(const QDateTime& drainTime, const QString& entry)
{
    return drainTime.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) + u'-' + entry;
}

} // namespace quillbench
