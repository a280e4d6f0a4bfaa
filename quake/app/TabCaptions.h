#pragma once

class QTabWidget;

namespace tremlark::app {

// Gives every tab `width` pixels when each caption fits in that width; otherwise (a font wider
// than the one the window was drawn for) each tab as wide as its caption, the spare room shared
// out, so that no caption is cut. When even that outgrows barWidth, the captions' font is made
// smaller until every tab shows within the bar, rather than leaving some beyond it.
void FitTabCaptions(QTabWidget* pages, int width, int barWidth);

} // namespace tremlark::app
