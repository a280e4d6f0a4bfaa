#pragma once

// The ids of the messages taken lately, so that one brought twice (by two connections, by a push
// and the history) is taken once. Bounded: the oldest are forgotten first.

#include <QQueue>
#include <QSet>
#include <QString>

namespace tremlark::feed {

class TRecentIds
{
public:
    static constexpr int DefaultCapacity = 1000;

    explicit TRecentIds(int capacity = DefaultCapacity);

    // True the first time an id is offered (it is remembered then); false while it is remembered.
    bool Take(const QString& id);
    bool Contains(const QString& id) const { return FIds.contains(id); }

private:
    int FCapacity;
    QSet<QString> FIds;
    QQueue<QString> FOrder;
};

} // namespace tremlark::feed
