// The main window's frame: its identity, the notification-area icon and its menu.
#include "AppTestSupport.h"

#include "MainUnit.h"
#include "OptionsUnit.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QSystemTrayIcon>

using namespace tremlark::app;

namespace {

// Builds the main window with an options form on one engine and drives it through its tray call,
// its menu actions and events sent to it directly. The answer to whether a notification area
// exists is replaced by a probe, so both outcomes can be tested on any desktop. Closing is
// observed through the Closed signal and the program-wide Terminating flag.
class MainFormTest : public apptest::AppTest
{
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        // StartEngine has to run before the next line, which uses the engine through FEngine.
        FMain = std::make_unique<TMainForm>(StartEngine(std::make_unique<apptest::TestBlock>(), true));
        FOptions = std::make_unique<TOptionsForm>(*FEngine);
        FMain->SetOptionsForm(FOptions.get());
    }
    void TearDown() override
    {
        // The window is detached first, so it never holds a pointer to an options form that is
        // gone; both go before the base class winds down.
        FMain->SetOptionsForm(nullptr);
        FOptions.reset();
        FMain.reset();
        AppTest::TearDown();
    }

    std::unique_ptr<TMainForm> FMain;
    std::unique_ptr<TOptionsForm> FOptions;
};

TEST_F(MainFormTest, ShowsItsNameThenLivesInTheNotificationArea)
{
    EXPECT_EQ(FMain->windowTitle(), QStringLiteral("TremlarkForSeismoor"));
    EXPECT_EQ(FMain->objectName(), QStringLiteral("TMainForm"));
    EXPECT_EQ(FMain->size(), QSize(202, 65));
    EXPECT_TRUE(FMain->windowFlags() & Qt::FramelessWindowHint);
    FMain->SetTrayProbe([] { return true; });
    FMain->show();
    EXPECT_FALSE(FMain->TrayIcon()->isVisible());
    FMain->GoToTray();
    EXPECT_FALSE(FMain->isVisible());
    EXPECT_TRUE(FMain->TrayIcon()->isVisible());
    EXPECT_EQ(FMain->TrayIcon()->toolTip(), QStringLiteral("Tremlark"));
}

TEST_F(MainFormTest, PopupMenuOpensTheSettingsAndEndsTheProgram)
{
    const QList<QAction*> items = FMain->PopupMenu()->actions();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0]->text(), QStringLiteral("設定"));
    EXPECT_TRUE(items[1]->isSeparator());
    EXPECT_EQ(items[2]->text(), QStringLiteral("終了"));

    // Triggering the action runs its handler without opening the menu.
    items[0]->trigger();
    EXPECT_TRUE(FOptions->isVisible());
    int closed = 0;
    QObject::connect(FMain.get(), &TMainForm::Closed, [&closed] { ++closed; });
    items[2]->trigger();
    EXPECT_EQ(closed, 1);
    EXPECT_TRUE(wrenpost::Terminating);
}

// A desktop without a notification area: hidden, the program could be neither set up nor ended.
TEST_F(MainFormTest, WithoutANotificationAreaTheWindowStaysAndCarriesTheMenu)
{
    FMain->SetTrayProbe([] { return false; });
    FMain->show();
    FMain->GoToTray();
    // The second call checks that the reason for staying is logged once, not at each attempt.
    FMain->GoToTray();
    EXPECT_TRUE(FMain->isVisible());
    EXPECT_FALSE(FMain->TrayIcon()->isVisible());
    EXPECT_EQ(InfoLog().filter(QStringLiteral("TMainForm.GoToTray:")).size(), 1) << InfoLog().join('\n').toStdString();

    const QPointF inside(10, 10);
    // The window is top-level, so the same point serves as the local and the window position; only
    // the screen position is mapped.
    QMouseEvent doubleClick(QEvent::MouseButtonDblClick, inside, inside, FMain->mapToGlobal(inside), Qt::LeftButton,
                            Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(FMain.get(), &doubleClick);
    EXPECT_TRUE(FOptions->isVisible());

    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, QPoint(10, 10), FMain->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(FMain.get(), &rightClick);
    // The menu has to open without blocking, or sendEvent would not return and this check would
    // never run.
    EXPECT_TRUE(FMain->PopupMenu()->isVisible());
    // Closes the popup so that it does not stay open into the teardown.
    FMain->PopupMenu()->hide();
}

} // namespace
