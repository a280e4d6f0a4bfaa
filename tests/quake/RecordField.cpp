/*
 * Swaps one field by splitting and rejoining; position must name an existing field.
 */
#include "RecordField.h"

#include <QStringList>

namespace quaketest {

QString WithField(const QString& record, int position, const QString& value)
{
    QStringList fields = record.split(u',');
    fields[position] = value;
    return fields.join(u',');
}

} // namespace quaketest
