#pragma once

// The editing rules of a template editor ("選択された項目"), apart from the widgets: the items and
// the selected row.

#include <QString>
#include <QStringList>

namespace tremlark::app {

class TTemplateList
{
public:
    explicit TTemplateList(QStringList& items) : FItems(items) {}

    const QStringList& Items() const { return FItems; }
    int Selected() const { return FSelected; }
    void Select(int row) { FSelected = row >= 0 && row < FItems.size() ? row : -1; }

    // Each returns true when the items changed.
    // A named item once only; the new row becomes the selected one.
    bool AddItem(const QString& name);
    // "[" + text + "]", the text as typed; nothing for an empty text.
    bool AddLiteral(const QString& text);
    bool AddSeparator(const QString& token);
    // The selected row, unless it is 報番号.
    bool DeleteSelected();
    // Exchange with the neighbour; the moved row stays selected.
    bool MoveDown();
    bool MoveUp();

private:
    QStringList& FItems;
    int FSelected = -1;
};

} // namespace tremlark::app
