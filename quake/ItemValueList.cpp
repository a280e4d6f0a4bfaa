#include "quake/ItemValueList.h"

namespace tremlark {

void TItemValueList::Add(const QString& name, const QString& value)
{
    FLines.append(name + u'=' + value);
}

qsizetype TItemValueList::IndexOf(const QString& name) const
{
    for (qsizetype i = 0; i < FLines.size(); ++i) {
        const QString& line = FLines[i];
        const qsizetype equals = line.indexOf(u'=');
        if (equals >= 0 && QStringView(line).left(equals) == name)
            return i;
    }
    return -1;
}

QString TItemValueList::Value(const QString& name) const
{
    const qsizetype i = IndexOf(name);
    if (i < 0)
        return {};
    const QString& line = FLines[i];
    return line.mid(line.indexOf(u'=') + 1);
}

bool TItemValueList::Contains(const QString& name) const
{
    return IndexOf(name) >= 0;
}

void TItemValueList::SetValue(const QString& name, const QString& value)
{
    const qsizetype i = IndexOf(name);
    if (i >= 0)
        FLines[i] = name + u'=' + value;
}

} // namespace tremlark
