#pragma once

// The main window: the program's name for three seconds, then an icon in the notification area
// (on a desktop without one the window stays shown and carries the icon's menu). The receiver's
// messages, the shared list and the settings file are the engine's.

#include "quake/engine/TremlarkEngine.h"

#include <QWidget>

#include <functional>

class QMenu;
class QSystemTrayIcon;
class QTimer;

namespace tremlark::app {

class TOptionsForm;

class TMainForm : public QWidget
{
    Q_OBJECT
public:
    explicit TMainForm(TTremlarkEngine& engine, QWidget* parent = nullptr);

    // The settings window, made after this one; null while it does not exist.
    void SetOptionsForm(TOptionsForm* form) { FOptionsForm = form; }

    void PopFromMMF() { FEngine.PopFromMMF(); }
    void GoToTray();
    // Whether the desktop has a notification area; tests stand in for the desktop.
    void SetTrayProbe(std::function<bool()> probe) { FTrayProbe = std::move(probe); }

    int CurrentAreaCode() const { return FEngine.CurrentAreaCode(); }
    int MMF_Count() const { return FEngine.MMF_Count(); }
    QSystemTrayIcon* TrayIcon() const { return FTrayIcon; }
    QMenu* PopupMenu() const { return FPopupMenu; }

signals:
    // The window was closed ("終了" or the receiver's close message): the program ends. Sent once.
    void Closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void ShowSettings();

    TTremlarkEngine& FEngine;
    bool FClosed = false;
    bool FTrayless = false; // no notification area: the window stands in for the icon
    std::function<bool()> FTrayProbe;
    TOptionsForm* FOptionsForm = nullptr;
    QTimer* FStartTimer;
    QSystemTrayIcon* FTrayIcon;
    QMenu* FPopupMenu;
};

} // namespace tremlark::app
