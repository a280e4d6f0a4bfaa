#pragma once

#include "wrenpost2/TWrenpost2ClassUnit.h"

#include <QWidget>

#include <memory>

class QTabWidget;
class QTimer;
class QToolButton;

namespace wrenpost {
class TLogList;
}

namespace quillbench::app {

class TApi11Page;
class TApi20Page;
class TScopeChooser;
class TSetTokensPage;
class TToolsPage;

// The main window: the pages "Set tokens", "API 1.1 authentication", "API 2.0 authentication" and
// "Tools" (each a class of its own), the scope chooser over them and the screenshot button. It owns
// the API client, keeps the token files, drains the log queue into the log view, and answers the
// pages' buttons with the design's handlers, which hand each click to its page. The browser window
// is reached through signals only.
class TTwitterAuthorizeForm : public QWidget
{
    Q_OBJECT
public:
    explicit TTwitterAuthorizeForm(QWidget* parent = nullptr);
    ~TTwitterAuthorizeForm() override;

    // Called by the client and, through the program's connections, by the browser window.
    void AuthStateChanged(wrenpost::TAuthState AuthState, wrenpost::TAPIVersion APIVersion);
    void v1_SetJson(const QString& Json);
    void v2_SetJson(const QString& Json);
    void UrlChanged(const QString& NewUrl);
    void AddVideoMetaData(const QString& AText);
    void AddLog(const QString& text);

    bool IsAnimatedGif() const;
    bool ClientExists() const { return FTwitter != nullptr; }

signals:
    void Closed();
    // What the browser window is asked to do: show an address (an empty one hides it), play a
    // local video, get out of the way.
    void BrowserFormShowRequested(const QString& Url, const QString& Hint);
    void VideoShowRequested(const QString& Filename);
    void BrowserFormHideRequested();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void ConnectHandlers();
    void FormShowFirst();
    void LoadTokenFiles();
    void SaveTokenFiles();
    void Timer1Timer();

    // "Set tokens"
    void Button13Click();
    // "API 1.1 authentication"
    void Button1Click();
    void EditButton3Click();
    void Button2Click();
    // "API 2.0 authentication"
    void Button3Click();
    void Button4Click();
    void EditButton1Click();
    void EllipsesEditButton1Click();
    // "Tools"
    void Button6Click();
    void Button8Click();
    void Button10Click();
    void Button12Click();
    void Button14Click();
    void Button15Click();
    void ClearEditButton1Click();
    void EllipsesEditButton2Click();
    // The screenshot of the pages.
    void SpeedButton1Click();

    std::unique_ptr<wrenpost::TWrenpost2> FTwitter;
    wrenpost::TLogList* FLogList = nullptr;
    bool FShown = false;
    bool FClosed = false;

    QTabWidget* FTabControl1;
    TSetTokensPage* FSetTokensPage;
    TApi11Page* FApi11Page;
    TApi20Page* FApi20Page;
    TToolsPage* FToolsPage;
    QToolButton* FSpeedButton1;
    TScopeChooser* FRectangle12;
    QTimer* FTimer1;
};

} // namespace quillbench::app
