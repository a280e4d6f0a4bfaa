#include "BrowserFormUnit.h"

#include "GateWebPage.h"
#include "TwitterAuthorizeUnit.h"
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

namespace {

constexpr int TopBarHeight = 32;
constexpr int StatusBarHeight = 22;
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
    const QByteArray bytes = QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    if (file.write(bytes) != bytes.size() || !file.flush())
        throw std::runtime_error(file.errorString().toStdString());
}

} // namespace

TBrowserForm::TBrowserForm(TTwitterAuthorizeForm* mainForm) : QWidget(nullptr), FMainForm(mainForm)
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
    Label1 = new QLabel(QStringLiteral("URL"), topBar);
    Label1->setObjectName(QStringLiteral("Label1"));
    Edit1 = new QLineEdit(topBar);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    EditButton1 = new QToolButton(topBar);
    EditButton1->setObjectName(QStringLiteral("EditButton1"));
    EditButton1->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    EditButton1->setIconSize(QSize(12, 12));
    EditButton1->setAutoRaise(true);
    topLayout->addWidget(Label1);
    topLayout->addWidget(Edit1, 1);
    topLayout->addWidget(EditButton1);
    layout->addWidget(topBar);

    Layout2 = new QWidget(this);
    Layout2->setObjectName(QStringLiteral("Layout2"));
    auto* browserLayout = new QVBoxLayout(Layout2);
    browserLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Layout2, 1);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setFixedHeight(StatusBarHeight);
    StatusBar1->setSizeGripEnabled(true);
    Label2 = new QLabel(QStringLiteral("Label2"), StatusBar1);
    Label2->setObjectName(QStringLiteral("Label2"));
    StatusBar1->addWidget(Label2, 1);
    layout->addWidget(StatusBar1);

    connect(EditButton1, &QToolButton::clicked, this, [this] { EditButton1Click(); });
    FSubscription = TextMessageBroadcast().Subscribe([this](const QString& text) { MessageReceiver(text); });
}

TBrowserForm::~TBrowserForm()
{
    try {
        delete WebBrowser1;
        WebBrowser1 = nullptr;
        FSimpleGate.reset();
        FSubscription = {};
        const QString page = PageFileName();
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
    WebBrowser1 = new QWebEngineView(Layout2);
    WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));
    FPage = new TGateWebPage(WebBrowser1, [this](const QString& text) { AddLog(text); });
    InstallGateSchemeHandler(FPage->profile(), GateScheme.toLatin1());
    WebBrowser1->setPage(FPage);
    Layout2->layout()->addWidget(WebBrowser1);
    WebBrowser1->show();
    connect(WebBrowser1, &QWebEngineView::loadFinished, this, [this](bool) { WebBrowser1DidFinishLoad(); });
}

void TBrowserForm::BrowserFormShow(const QString& Url, const QString& Hint)
{
    if (Url.isEmpty()) {
        hide();
        return;
    }
    show();
    if (!WebBrowser1)
        CreateBrowser();
    WebBrowser1->load(QUrl(Url));
    Label2->setText(Hint);
}

void TBrowserForm::EditButton1Click()
{
    if (!Edit1->text().isEmpty() && WebBrowser1)
        WebBrowser1->load(QUrl::fromUserInput(Edit1->text()));
}

void TBrowserForm::WebBrowser1DidFinishLoad()
{
    const QString address = WebBrowser1->url().toString();
    if (address.startsWith(QStringLiteral("http"), Qt::CaseInsensitive))
        TextMessageBroadcast().Broadcast(address);
}

void TBrowserForm::MessageReceiver(const QString& text)
{
    if (!text.startsWith(QStringLiteral("http"), Qt::CaseInsensitive))
        return;
    Edit1->setText(text);
    if (FMainForm)
        FMainForm->UrlChanged(text);
}

void TBrowserForm::ShowVideo(const QString& Filename)
{
    if (Filename.isEmpty())
        return;
    show();
    if (!WebBrowser1)
        CreateBrowser();
    if (!FSimpleGate)
        FSimpleGate = std::make_unique<TSimpleGate>(*this, FPage, GateScheme, GateTag);
    try {
        const QString pageTemplate = ReadResourceText(QStringLiteral("PlayLocalVideoHtml"));
        if (pageTemplate.isEmpty())
            return;
        const QString text = VideoPageText(pageTemplate, Filename);
        const QString pagePath = PageFileName();
        Edit1->setText(pagePath);
        WritePageFile(pagePath, text);
        WebBrowser1->load(QUrl::fromLocalFile(pagePath));
    } catch (const std::exception& e) {
        AddLog(QStringLiteral("TBrowserForm.ShowVideo: ") + QString::fromUtf8(e.what()));
    }
}

void TBrowserForm::VideoMetaData(const QString& Text) const
{
    // Formatting runs on a worker that hands the result back and touches no control itself.
    QPointer<const TBrowserForm> self(this);
    std::thread([self, Text] {
        try {
            const std::optional<QString> shown = VideoMetaDataText(Text);
            if (!shown)
                return;
            QMetaObject::invokeMethod(
                qApp,
                [&self, &shown] {
                    if (!self)
                        return;
                    self->Label2->setText(*shown);
                    if (self->FMainForm)
                        self->FMainForm->AddVideoMetaData(*shown);
                },
                Qt::BlockingQueuedConnection);
        } catch (...) {
            // Nothing to report to: the page only sent a text.
        }
    }).detach();
}

TCallableTable TBrowserForm::CallableTable() const
{
    return {{QStringLiteral("VideoMetaData"), {TParamKind::Text}, [this](const std::vector<TCallArg>& args) {
                 VideoMetaData(std::get<QString>(args.at(0)));
             }}};
}

void TBrowserForm::AddLog(const QString& text) const
{
    if (FMainForm)
        FMainForm->AddLog(text);
}
