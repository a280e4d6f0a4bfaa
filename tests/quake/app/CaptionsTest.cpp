// Every text of the windows shows whole in the fonts this desktop has, not only in the one the
// windows were drawn for.
#include "AppTestSupport.h"

#include "MainUnit.h"
#include "OptionsUnit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>

using namespace tremlark::app;

namespace {

// Measures in the widget's own font and returns the widest line, because a caption may hold line
// breaks.
int TextWidth(const QWidget* widget, const QString& text)
{
    int widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
        widest = std::max(widest, QFontMetrics(widget->font()).horizontalAdvance(line));
    return widest;
}

// "what: text (needs N, has M)" for each visible text that does not fit its widget.
QStringList CutTexts(const QWidget* page)
{
    QStringList cut;
    const auto report = [&cut](const QWidget* w, const QString& text, int needs, int has) {
        // A text that needs exactly the width it has still fits.
        if (needs > has)
            cut << QStringLiteral("%1 \"%2\" needs %3 px, has %4")
                       .arg(w->metaObject()->className(), text)
                       .arg(needs)
                       .arg(has);
    };
    for (const QWidget* w : page->findChildren<QWidget*>()) {
        // Widgets on a tab page that is not selected are not visible either, so the caller must
        // show and select a page before its texts are measured.
        if (!w->isVisible())
            continue;
        // Labels that wrap are left out, since a long text there continues on another line. The
        // order of the branches matters: a QPushButton is also a QAbstractButton and has to be
        // caught first to be measured by its text. Other buttons, such as check boxes, are judged
        // by their size hint, which also counts the indicator beside the text.
        if (const auto* label = qobject_cast<const QLabel*>(w); label && !label->wordWrap() && !label->text().isEmpty())
            report(label, label->text(), TextWidth(label, label->text()), label->contentsRect().width());
        else if (const auto* push = qobject_cast<const QPushButton*>(w); push && !push->text().isEmpty())
            report(push, push->text(), TextWidth(push, push->text()) + 4, push->width());
        else if (const auto* button = qobject_cast<const QAbstractButton*>(w); button && !button->text().isEmpty())
            report(button, button->text(), button->sizeHint().width(), button->width());
        else if (const auto* box = qobject_cast<const QGroupBox*>(w); box && !box->title().isEmpty())
            report(box, box->title(), TextWidth(box, box->title()) + 8, box->width());
    }
    return cut;
}

class CaptionsTest : public apptest::AppTest
{
};

TEST_F(CaptionsTest, EveryTabCaptionAndLabelShowsWhole)
{
    tremlark::TTremlarkEngine& engine = StartEngine(std::make_unique<apptest::TestBlock>(), true);
    TMainForm main(engine);
    TOptionsForm options(engine);
    main.SetOptionsForm(&options);
    options.show();
    auto* pages = options.findChild<QTabWidget*>();
    ASSERT_NE(pages, nullptr);
    ASSERT_EQ(pages->count(), 7);

    QStringList cut;
    const QTabBar* tabs = pages->tabBar();
    // What the style keeps of a tab's width for its frame and margins.
    const int frame = tabs->style()->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, tabs);
    for (int i = 0; i < pages->count(); ++i) {
        if (TextWidth(tabs, pages->tabText(i)) + frame > tabs->tabRect(i).width())
            cut << QStringLiteral("tab \"%1\" is %2 px wide").arg(pages->tabText(i)).arg(tabs->tabRect(i).width());
        // right() is the last pixel inside the tab: in a bar 400 pixels wide a tab may end at 399,
        // and 400 is already outside.
        if (tabs->tabRect(i).right() >= tabs->width())
            cut << QStringLiteral("tab \"%1\" lies beyond the bar").arg(pages->tabText(i));
    }
    for (int i = 0; i < pages->count(); ++i) {
        pages->setCurrentIndex(i);
        // Selecting a page only queues part of the layout work; the events have to run before
        // widths are read.
        QApplication::processEvents();
        cut << CutTexts(pages->widget(i));
    }
    main.show();
    QApplication::processEvents();
    cut << CutTexts(&main);
    // The options form is declared last and so destroyed first; without this the main form would
    // keep a pointer to a form that is gone.
    main.SetOptionsForm(nullptr);
    // Faults are collected from all pages and reported together, so one run names each text that
    // is cut.
    EXPECT_TRUE(cut.isEmpty()) << cut.join(QLatin1Char('\n')).toStdString();
}

} // namespace
