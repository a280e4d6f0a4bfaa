#include "demo/LogViewLine.h"

QString LogViewLine(const QDateTime& drainTime, const QString& entry)
{
    return drainTime.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) + u'-' + entry;
}
