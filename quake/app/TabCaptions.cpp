#include "TabCaptions.h"

#include <QFontMetrics>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>

#include <algorithm>

namespace tremlark::app {

void FitTabCaptions(QTabWidget* pages, int width, int barWidth)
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
    // The smallest size a caption stays readable at.
    constexpr qreal SmallestPoints = 7;
    QFont font = tabs->font();
    for (;;) {
        const QFontMetrics shrunk(font);
        int needed = 0;
        for (int i = 0; i < pages->count(); ++i)
            needed += shrunk.horizontalAdvance(pages->tabText(i)) + frame;
        if (needed <= barWidth || font.pointSizeF() <= SmallestPoints)
            break;
        font.setPointSizeF(std::max(SmallestPoints, font.pointSizeF() - 0.5));
    }
    tabs->setFont(font);
}

} // namespace tremlark::app
