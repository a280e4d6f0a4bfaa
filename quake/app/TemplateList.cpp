#include "TemplateList.h"

#include "quake/TweetTemplate.h"

namespace tremlark::app {

bool TTemplateList::AddItem(const QString& name)
{
    if (name.isEmpty() || FItems.contains(name))
        return false;
    FItems.append(name);
    FSelected = static_cast<int>(FItems.size()) - 1;
    return true;
}

bool TTemplateList::AddLiteral(const QString& text)
{
    if (text.isEmpty())
        return false;
    FItems.append(QLatin1Char('[') + text + QLatin1Char(']'));
    return true;
}

bool TTemplateList::AddSeparator(const QString& token)
{
    FItems.append(token);
    return true;
}

bool TTemplateList::DeleteSelected()
{
    if (FSelected < 0 || FSelected >= FItems.size() || FItems[FSelected] == ReportNumberItem)
        return false;
    FItems.removeAt(FSelected);
    FSelected = -1;
    return true;
}

bool TTemplateList::MoveDown()
{
    if (FSelected < 0 || FSelected + 1 >= FItems.size())
        return false;
    FItems.swapItemsAt(FSelected, FSelected + 1);
    ++FSelected;
    return true;
}

bool TTemplateList::MoveUp()
{
    if (FSelected <= 0 || FSelected >= FItems.size())
        return false;
    FItems.swapItemsAt(FSelected, FSelected - 1);
    --FSelected;
    return true;
}

} // namespace tremlark::app
