/*
 * Takes comma-separated fields off the front of a line, one per call, shortening the line itself.
 */
#include "quake/TremlarkFields.h"

namespace tremlark {

void CutField(QString& line, QString& field)
{
    const qsizetype comma = line.indexOf(u',');
    if (comma < 0) {
        field = line;
        line.clear();
        return;
    }
    // "a,b" gives "a" and leaves "b".
    field = line.left(comma);
    line.remove(0, comma + 1);
}

QString CutField(QString& line)
{
    QString field;
    CutField(line, field);
    return field;
}

} // namespace tremlark
