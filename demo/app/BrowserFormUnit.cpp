/*
 * Provides a browser window that shows a web address or plays a local video. The web view is made
 * on first use, and the gate that receives the page's calls on the first video. Finished web loads
 * travel through the text broadcast and come back to this window, which shows the address and
 * announces it. For a video, a page is built from a resource, written into the application folder
 * and loaded; its report comes through the gate, is formatted on a worker and ends in the status
 * bar.
 */
#include "BrowserFormUnit.h"

#include "GateWebPage.h"
#include "common/AppFolder.h"
#include "demo/VideoPage.h"

#include <QApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QStatusBar>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEngineView>

#include <exception>
#include <stdexcept>
#include <thread>

namespace quillbench::app {
namespace {

constexpr int TopBarHeight = 32;
constexpr int StatusBarHeight = 22;
// With tag 0 the gate's messages end in _0; another gate on the same channel needs a different
// tag.
constexpr int32_t GateTag = 0;
const QString GateScheme = QStringLiteral("korvex");

// The video page resource as lines joined by CR LF; empty when it is missing or unreadable.
QString ReadResourceText(const QString& name)
{
    try {
        QFile resource(QStringLiteral(":/") + name);
        if (!resource.open(QIODevice::ReadOnly))
            return {};
        const QString text = QString::fromUtf8(resource.readAll());
        if (text.isEmpty())
            return {};
        // A text ending in a line feed leaves an empty last piece, which is dropped so that no
        // blank line is added. Lines that had CR LF still end in CR, which is cut before CR LF is
        // put back.
        QStringList lines = text.split(QStringLiteral("\n"));
        if (lines.last().isEmpty())
            lines.removeLast();
        QString joined;
        for (QString& line : lines) {
            if (line.endsWith(u'\r'))
                line.chop(1);
            joined += line + QStringLiteral("\r\n");
        }
        return joined;
    } catch (...) {
        return {};
    }
}

void WritePageFile(const QString& path, const QString& text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error(file.errorString().toStdString());
    // The byte order mark tells the browser that the page is UTF-8, which matters because
    // VideoPageText leaves non-ASCII letters of a file name unescaped.
    const QByteArray bytes = QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    // QFile buffers its output, so a full disk may first show up in the flush.
    if (file.write(bytes) != bytes.size() || !file.flush())
        throw std::runtime_error(file.errorString().toStdString());
}

} // namespace

TBrowserForm::TBrowserForm(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("BrowserForm"));
    setWindowTitle(QStringLiteral("Web Browser"));
    resize(640, 480);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* topBar = new QWidget(this);
    topBar->setObjectName(QStringLiteral("Rectangle1"));
    topBar->setFixedHeight(TopBarHeight);
    auto* topLayout = new QHBoxLayout(topBar);
    topLayout->setContentsMargins(6, 2, 6, 2);
    FLabel1 = new QLabel(QStringLiteral("URL"), topBar);
    FLabel1->setObjectName(QStringLiteral("Label1"));
    FEdit1 = new QLineEdit(topBar);
    FEdit1->setObjectName(QStringLiteral("Edit1"));
    FEditButton1 = new QToolButton(topBar);
    FEditButton1->setObjectName(QStringLiteral("EditButton1"));
    FEditButton1->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    FEditButton1->setIconSize(QSize(12, 12));
    FEditButton1->setAutoRaise(true);
    topLayout->addWidget(FLabel1);
    topLayout->addWidget(FEdit1, 1);
    topLayout->addWidget(FEditButton1);
    layout->addWidget(topBar);

    FLayout2 = new QWidget(this);
    FLayout2->setObjectName(QStringLiteral("Layout2"));
    auto* browserLayout = new QVBoxLayout(FLayout2);
    browserLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FLayout2, 1);

    FStatusBar1 = new QStatusBar(this);
    FStatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    FStatusBar1->setFixedHeight(StatusBarHeight);
    FStatusBar1->setSizeGripEnabled(true);
    FLabel2 = new QLabel(QStringLiteral("Label2"), FStatusBar1);
    FLabel2->setObjectName(QStringLiteral("Label2"));
    FStatusBar1->addWidget(FLabel2, 1);
    layout->addWidget(FStatusBar1);

    connect(FEditButton1, &QToolButton::clicked, this, [this] { EditButton1Click(); });
    // A broadcast runs this on the sender's thread and it changes widgets, so addresses must be
    // sent from the user-interface thread.
    FSubscription = TextMessageBroadcast().Subscribe([this](const QString& text) { MessageReceiver(text); });
}

TBrowserForm::~TBrowserForm()
{
    try {
        // The view goes first, while the gate it may call still exists; the gate's destructor
        // makes no call on the browser. The subscription ends before the remaining members are
        // destroyed.
        delete FWebBrowser1;
        FWebBrowser1 = nullptr;
        FSimpleGate.reset();
        FSubscription = {};
        const QString page = PageFileName();
        // An empty folder name would turn the path into /PlayLocalVideo.html, at the root of the
        // file system.
        if (!AppDir().isEmpty() && QFile::exists(page))
            QFile::remove(page);
    } catch (...) {
        // Teardown goes on whatever fails.
    }
}

QString TBrowserForm::PageFileName()
{
    return AppDir() + QStringLiteral("/PlayLocalVideo.html");
}

void TBrowserForm::CreateBrowser()
{
    FWebBrowser1 = new QWebEngineView(FLayout2);
    FWebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));
    FPage = new TGateWebPage(FWebBrowser1, [this](const QString& text) { emit LogLine(text); });
    // Installed before the first load, so the profile can handle the private scheme as soon as a
    // page uses it.
    InstallGateSchemeHandler(FPage->profile(), GateScheme.toLatin1());
    FWebBrowser1->setPage(FPage);
    FLayout2->layout()->addWidget(FWebBrowser1);
    FWebBrowser1->show();
    connect(FWebBrowser1, &QWebEngineView::loadFinished, this, [this](bool) { WebBrowser1DidFinishLoad(); });
}

void TBrowserForm::BrowserFormShow(const QString& Url, const QString& Hint)
{
    if (Url.isEmpty()) {
        hide();
        return;
    }
    show();
    if (!FWebBrowser1)
        CreateBrowser();
    // Takes the address as written, while EditButton1Click completes typed input, such as a host
    // name without a scheme.
    FWebBrowser1->load(QUrl(Url));
    FLabel2->setText(Hint);
}

void TBrowserForm::EditButton1Click()
{
    if (!FEdit1->text().isEmpty() && FWebBrowser1)
        FWebBrowser1->load(QUrl::fromUserInput(FEdit1->text()));
}

void TBrowserForm::WebBrowser1DidFinishLoad()
{
    const QString address = FWebBrowser1->url().toString();
    // Local pages have a file address and are not announced, so ShowVideo fills the address field
    // itself.
    if (address.startsWith(QStringLiteral("http"), Qt::CaseInsensitive))
        TextMessageBroadcast().Broadcast(address);
}

void TBrowserForm::MessageReceiver(const QString& text)
{
    // The channel also carries the gate's calls, which must not land in the address field.
    if (!text.startsWith(QStringLiteral("http"), Qt::CaseInsensitive))
        return;
    FEdit1->setText(text);
    emit UrlChanged(text);
}

void TBrowserForm::ShowVideo(const QString& Filename)
{
    if (Filename.isEmpty())
        return;
    show();
    if (!FWebBrowser1)
        CreateBrowser();
    // The gate needs FPage, so it is made after the browser, and then kept for later videos.
    if (!FSimpleGate)
        FSimpleGate = std::make_unique<TSimpleGate>(*this, FPage, GateScheme, GateTag);
    try {
        const QString pageTemplate = ReadResourceText(QStringLiteral("PlayLocalVideoHtml"));
        if (pageTemplate.isEmpty())
            return;
        const QString text = VideoPageText(pageTemplate, Filename);
        const QString pagePath = PageFileName();
        FEdit1->setText(pagePath);
        // The file must be complete before the load starts; an exception here skips the load and
        // is logged.
        WritePageFile(pagePath, text);
        FWebBrowser1->load(QUrl::fromLocalFile(pagePath));
    } catch (const std::exception& e) {
        emit LogLine(QStringLiteral("TBrowserForm.ShowVideo: ") + QString::fromUtf8(e.what()));
    }
}

void TBrowserForm::VideoMetaData(const QString& Text) const
{
    // Formatting runs on a worker that hands the result back and touches no control itself.
    QPointer<const TBrowserForm> self(this);
    // The gate runs its handlers on the user-interface thread, where a blocking queued call to
    // that same thread would deadlock; hence the worker.
    std::thread([self, Text] {
        try {
            const std::optional<QString> shown = VideoMetaDataText(Text);
            if (!shown)
                return;
            // The application object is the target because the form may be gone by then. Waiting
            // keeps self and shown alive for the lambda.
            QMetaObject::invokeMethod(
                qApp,
                [&self, &shown] {
                    // Tested on the user-interface thread, where the form is also destroyed, so it
                    // cannot vanish between this test and its use.
                    if (!self)
                        return;
                    self->FLabel2->setText(*shown);
                    emit self->VideoMetaDataShown(*shown);
                },
                Qt::BlockingQueuedConnection);
        } catch (...) {
            // Nothing to report to: the page only sent a text.
        }
    }).detach();
}

TCallableTable TBrowserForm::CallableTable() const
{
    // The handler holds a plain pointer to this form, so the gate that keeps the table must be
    // reset before the form is gone, as the destructor does.
    return {{QStringLiteral("VideoMetaData"), {TParamKind::Text}, [this](const std::vector<TCallArg>& args) {
                 VideoMetaData(std::get<QString>(args.at(0)));
             }}};
}

} // namespace quillbench::app
