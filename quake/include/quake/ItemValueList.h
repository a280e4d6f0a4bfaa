#pragma once

#include <QString>
#include <QStringList>

namespace tremlark {

// Ordered name=value lines built from one record (also the form of the count and prefecture
// tables). A value is found by the name before the first "="; an absent name gives "".
class TItemValueList
{
public:
    TItemValueList() = default;
    explicit TItemValueList(QStringList lines) : FLines(std::move(lines)) {}

    void Add(const QString& name, const QString& value);
    QString Value(const QString& name) const;
    bool Contains(const QString& name) const;
    // Changes the value of the first line of that name in place; absent names are left absent.
    void SetValue(const QString& name, const QString& value);

    const QStringList& Lines() const { return FLines; }
    qsizetype Count() const { return FLines.size(); }

private:
    qsizetype IndexOf(const QString& name) const;

    QStringList FLines;
};

} // namespace tremlark
