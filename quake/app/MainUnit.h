#pragma once

// The main window: the program's name for three seconds, then an icon in the notification area
// (on a desktop without one the window stays shown and carries the icon's menu); the receiving end
// of the receiver's messages and the owner of the shared list and settings.

#include "EewComposer.h"
#include "IniFile.h"
#include "MemoryMappedFileUnit.h"
#include "PeerListener.h"
#include "ProgramNames.h"

#include <QWidget>

#include <functional>
#include <memory>

class QMenu;
class QSystemTrayIcon;
class QTimer;

namespace tremlark::app {

class TOptionsForm;

class TMainForm : public QWidget
{
    Q_OBJECT
public:
    // list: the shared list to read; null opens the receiver's block (reading side).
    explicit TMainForm(std::unique_ptr<TMMFileStringList> list = nullptr, QWidget* parent = nullptr);
    // Frees the shared list, then writes the settings file.
    ~TMainForm() override;

    TIniFile* IniFile() const { return FIniFile.get(); }
    // The settings window, made after this one; null while it does not exist.
    void SetOptionsForm(TOptionsForm* form) { FOptionsForm = form; }

    // Receives the messages on the peer socket; each is handled on this thread in arrival order.
    void StartListening();
    void StopListening();
    void HandlePeerMessage(const platform::TPeerMessage& message);
    void PopFromMMF();
    void GoToTray();
    // Whether the desktop has a notification area; tests stand in for the desktop.
    void SetTrayProbe(std::function<bool()> probe) { FTrayProbe = std::move(probe); }

    int CurrentAreaCode() const { return FCurrentAreaCode; }
    int MMF_Count() const { return FMMF_Count; }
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
    void OutputMemo(const QString& text);
    void ShowSettings();

    std::unique_ptr<TIniFile> FIniFile;
    int FCurrentAreaCode = DefaultAreaCode;
    std::unique_ptr<TMMFileStringList> MMF_List;
    int FMMF_Count = 0;
    bool FProcessing = false;
    bool FClosed = false;
    bool FTrayless = false; // no notification area: the window stands in for the icon
    std::function<bool()> FTrayProbe;
    TOptionsForm* FOptionsForm = nullptr;
    QTimer* FStartTimer;
    QSystemTrayIcon* FTrayIcon;
    QMenu* FPopupMenu;
    std::unique_ptr<platform::TPeerListener> FListener;
};

} // namespace tremlark::app
