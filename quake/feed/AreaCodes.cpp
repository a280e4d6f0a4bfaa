/*
 * Looks up sub-area names and codes in two hashes parsed from one CSV resource. The first lookup
 * of any kind loads the table, and later calls share it unchanged. Both inserting and asking go
 * through NameKey, so a change to it applies to both sides.
 */
#include "AreaCodes.h"

#include <QFile>
#include <QHash>
#include <QStringList>

namespace tremlark::feed {
namespace {

struct TAreaTable
{
    QHash<QString, int> CodeOfName;
    QHash<int, QString> NameOfCode;
};

// Compatibility normalization folds width, so "東京都２３区" and "東京都23区" give one key.
QString NameKey(const QString& name)
{
    return name.normalized(QString::NormalizationForm_KC).trimmed();
}

TAreaTable LoadTable()
{
    TAreaTable table;
    QFile file(QStringLiteral(":/tremlark/feed/area_codes.csv"));
    if (!file.open(QIODevice::ReadOnly))
        return table; // the table is compiled in; the tests see it whole
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        // Only the first comma splits; a line whose left part is no number, such as a heading, is
        // skipped.
        const qsizetype comma = line.indexOf(u',');
        if (comma < 0)
            continue;
        bool ok = false;
        const int code = line.left(comma).trimmed().toInt(&ok);
        const QString name = line.mid(comma + 1).trimmed();
        if (!ok || name.isEmpty())
            continue;
        table.CodeOfName.insert(NameKey(name), code);
        table.NameOfCode.insert(code, name);
    }
    return table;
}

const TAreaTable& Table()
{
    // A function-local static is initialised once, even when several threads make the first call.
    static const TAreaTable table = LoadTable();
    return table;
}

} // namespace

std::optional<int> AreaCodeOfName(const QString& name)
{
    const auto found = Table().CodeOfName.constFind(NameKey(name));
    if (found == Table().CodeOfName.constEnd())
        return std::nullopt;
    return *found;
}

QString AreaNameOfCode(int code)
{
    return Table().NameOfCode.value(code);
}

int AreaCodeCount()
{
    return static_cast<int>(Table().NameOfCode.size());
}

} // namespace tremlark::feed
