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

namespace quillbench::app {

class TGateWebPage;

// The program's second window: an address bar, the web view and a status line. Shows the
// authorisation pages, reports every loaded http(s) address, and previews a local video whose page
// reports its length and size through the script gate. It knows no other window: what it reports
// leaves through its signals.
class TBrowserForm : public QWidget, public IGateReceiver
{
    Q_OBJECT
public:
    explicit TBrowserForm(QWidget* parent = nullptr);
    ~TBrowserForm() override;

    // Non-empty Url: show the window and open Url with Hint in the status line; empty: hide it.
    void BrowserFormShow(const QString& Url, const QString& Hint);
    // Writes the local video page around the MP4 file and opens it.
    void ShowVideo(const QString& Filename);
    // The page's report "duration_width_height".
    void VideoMetaData(const QString& Text) const;

    TCallableTable CallableTable() const override;
    // None until first used.
    QWebEngineView* WebBrowser() const { return FWebBrowser1; }
    static QString PageFileName();

signals:
    // Every http(s) address a page of this window loaded.
    void UrlChanged(const QString& NewUrl);
    // The video's length and size as the status line shows them. Const: VideoMetaData, which the
    // gate's call table reaches, is.
    void VideoMetaDataShown(const QString& Text) const;
    // A line for the log queue.
    void LogLine(const QString& text);

private:
    void CreateBrowser();
    void WebBrowser1DidFinishLoad();
    void MessageReceiver(const QString& text);
    void EditButton1Click();

    QLabel* FLabel1;
    QLineEdit* FEdit1;
    QToolButton* FEditButton1;
    QWidget* FLayout2;
    QStatusBar* FStatusBar1;
    QLabel* FLabel2;
    QWebEngineView* FWebBrowser1 = nullptr;
    TGateWebPage* FPage = nullptr;
    std::unique_ptr<TSimpleGate> FSimpleGate;
    TTextMessageBroadcast::TSubscription FSubscription;
};

} // namespace quillbench::app
