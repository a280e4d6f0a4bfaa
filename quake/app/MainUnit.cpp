#include "MainUnit.h"

#include "OptionsUnit.h"
#include "quake/TremlarkCommonUnit.h"
#include "quake/link/ProgramNames.h"
#include "wrenpost2/TWrenpost2ClassUnit.h"

#include <QAction>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>

#include <exception>

namespace tremlark::app {
namespace {

QIcon ProgramIcon()
{
    return QIcon(QStringLiteral(":/tremlark/Tremlark-48.png"));
}

} // namespace

TMainForm::TMainForm(TTremlarkEngine& engine, QWidget* parent)
    : QWidget(parent, Qt::FramelessWindowHint), FEngine(engine), FStartTimer(new QTimer(this)),
      FTrayIcon(new QSystemTrayIcon(ProgramIcon(), this)), FPopupMenu(new QMenu(this))
{
    setObjectName(QStringLiteral("TMainForm"));
    setWindowTitle(QString::fromLatin1(MainFormTitle));
    setWindowIcon(ProgramIcon());
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setFixedSize(202, 65);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());

    auto* picture = new QLabel;
    picture->setPixmap(ProgramIcon().pixmap(48, 48));
    auto* name = new QLabel(QStringLiteral("Tremlark for Seismoor"));
    QFont bold(QStringLiteral("Tahoma"));
    bold.setBold(true);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(picture);
    layout->addWidget(name, 1);
    // The window's size is fixed: a font wider than Tahoma gets smaller rather than cut off.
    const QMargins margins = layout->contentsMargins();
    const int room = width() - margins.left() - margins.right() - 48 - layout->spacing();
    bold.setPointSizeF(QFontInfo(bold).pointSizeF());
    while (bold.pointSizeF() > 6 && QFontMetrics(bold).horizontalAdvance(name->text()) > room)
        bold.setPointSizeF(bold.pointSizeF() - 0.5);
    name->setFont(bold);

    connect(&FEngine, &TTremlarkEngine::ShowRequested, this, &TMainForm::ShowSettings);
    connect(&FEngine, &TTremlarkEngine::CloseRequested, this, &QWidget::close);

    QAction* n1 = FPopupMenu->addAction(QStringLiteral("設定"));
    FPopupMenu->addSeparator();
    QAction* n3 = FPopupMenu->addAction(QStringLiteral("終了"));
    connect(n1, &QAction::triggered, this, &TMainForm::ShowSettings);
    connect(n3, &QAction::triggered, this, &QWidget::close);
    FTrayIcon->setContextMenu(FPopupMenu);
    FTrayIcon->setToolTip(QStringLiteral("Tremlark"));
    connect(FTrayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            ShowSettings();
    });

    FTrayProbe = &QSystemTrayIcon::isSystemTrayAvailable;
    FStartTimer->setSingleShot(true);
    connect(FStartTimer, &QTimer::timeout, this, &TMainForm::GoToTray);
    FStartTimer->start(3000);
}

void TMainForm::GoToTray()
{
    FStartTimer->stop();
    if (!FTrayProbe()) {
        // Hidden without an icon, nothing could reach the settings or end the program.
        if (!FTrayless)
            WriteInfoLog(QStringLiteral("TMainForm.GoToTray"),
                         QStringLiteral("No notification area: the window stays shown (double-click: settings, "
                                        "right-click: menu)"));
        FTrayless = true;
        return;
    }
    FTrayless = false;
    hide();
    setWindowState(windowState() | Qt::WindowMinimized);
    FTrayIcon->setVisible(true);
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    event->accept();
    // The program ends once: a second close (the receiver's message sent twice, "終了" meanwhile)
    // would otherwise cut short the teardown's wait for a post in flight.
    if (FClosed)
        return;
    FClosed = true;
    // Ends every wait of a post in flight.
    wrenpost::Terminating = true;
    emit Closed();
}

void TMainForm::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && isVisible() && (windowState() & Qt::WindowMinimized) &&
        !FTrayless)
        QTimer::singleShot(0, this, &TMainForm::GoToTray);
}

void TMainForm::mouseDoubleClickEvent(QMouseEvent* event)
{
    QWidget::mouseDoubleClickEvent(event);
    if (FTrayless)
        ShowSettings();
}

void TMainForm::contextMenuEvent(QContextMenuEvent* event)
{
    if (!FTrayless)
        return QWidget::contextMenuEvent(event);
    FPopupMenu->popup(event->globalPos());
    event->accept();
}

void TMainForm::ShowSettings()
{
    if (FOptionsForm)
        FOptionsForm->ShowSettings();
}

} // namespace tremlark::app
