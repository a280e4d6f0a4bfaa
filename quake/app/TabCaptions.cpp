#include "TabCaptions.h"

#include <QFontMetrics>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>

namespace tremlark::app {

void FitTabCaptions(QTabWidget* pages, int width)
{
    QTabBar* tabs = pages->tabBar();
    const QFontMetrics metrics(tabs->font());
    // What the style keeps of a tab's width for its frame and margins.
    const int frame = tabs->style()->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, tabs);
    bool fits = true;
    for (int i = 0; i < pages->count(); ++i)
        fits = fits && metrics.horizontalAdvance(pages->tabText(i)) + frame <= width;
    if (fits) {
        pages->setStyleSheet(QStringLiteral("QTabBar::tab { width: %1px; }").arg(width));
        return;
    }
    tabs->setExpanding(true);
}

} // namespace tremlark::app
