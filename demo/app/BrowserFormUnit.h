#pragma once

#include "demo/CallableTable.h"
#include "demo/SimpleGateUnit.h"
#include "demo/TextMessageBroadcast.h"

#include <QWidget>

#include <memory>

class QLabel;
class QLineEdit;
class QStatusBar;
class QToolButton;
class QWebEngineView;
class TGateWebPage;
class TTwitterAuthorizeForm;

// The program's second window: an address bar, the web view and a status line. Shows the
// authorisation pages, reports every loaded http(s) address to the main window, and previews a
// local video whose page reports its length and size through the script gate.
class TBrowserForm : public QWidget, public IGateReceiver
{
    Q_OBJECT
public:
    explicit TBrowserForm(TTwitterAuthorizeForm* mainForm);
    ~TBrowserForm() override;

    // Non-empty Url: show the window and open Url with Hint in the status line; empty: hide it.
    void BrowserFormShow(const QString& Url, const QString& Hint);
    // Writes the local video page around the MP4 file and opens it.
    void ShowVideo(const QString& Filename);
    // The page's report "duration_width_height".
    void VideoMetaData(const QString& Text) const;

    TCallableTable CallableTable() const override;
    // None until first used.
    QWebEngineView* WebBrowser() const { return WebBrowser1; }
    static QString PageFileName();

private:
    void CreateBrowser();
    void WebBrowser1DidFinishLoad();
    void MessageReceiver(const QString& text);
    void EditButton1Click();
    void AddLog(const QString& text) const;

    TTwitterAuthorizeForm* FMainForm;
    QLabel* Label1;
    QLineEdit* Edit1;
    QToolButton* EditButton1;
    QWidget* Layout2;
    QStatusBar* StatusBar1;
    QLabel* Label2;
    QWebEngineView* WebBrowser1 = nullptr;
    TGateWebPage* FPage = nullptr;
    std::unique_ptr<TSimpleGate> FSimpleGate;
    TTextMessageBroadcast::TSubscription FSubscription;
};
