#include "MainUnit.h"

#include "IniFile.h"
#include "MemoryMappedFileUnit.h"
#include "OptionsUnit.h"
#include "PeerMessages.h"
#include "SendConditions.h"
#include "TremlarkCommonUnit.h"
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

const QString FromSeismoor = QStringLiteral("From Seismoor");

QIcon ProgramIcon()
{
    return QIcon(QStringLiteral(":/tremlark/Tremlark.png"));
}

} // namespace

TMainForm::TMainForm(std::unique_ptr<TMMFileStringList> list, QWidget* parent)
    : QWidget(parent, Qt::FramelessWindowHint), FStartTimer(new QTimer(this)),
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

    FIniFile = std::make_unique<TIniFile>(AppFilePath(QStringLiteral("Tremlark.ini")));
    MMF_List = list ? std::move(list) : std::make_unique<TMMFileStringList>(false, false);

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

TMainForm::~TMainForm()
{
    StopListening();
    try {
        MMF_List.reset();
        if (!FIniFile->UpdateFile())
            WriteErrorLog(QStringLiteral("TMainForm.FormDestroy"), FIniFile->Error());
    } catch (const std::exception& e) {
        WriteErrorLog(QStringLiteral("TMainForm.FormDestroy"), QString::fromUtf8(e.what()));
    }
}

void TMainForm::StartListening()
{
    FListener = std::make_unique<platform::TPeerListener>(
        PeerChannel(),
        [this](const platform::TPeerMessage& message) {
            QMetaObject::invokeMethod(
                this, [this, message] { HandlePeerMessage(message); }, Qt::QueuedConnection);
        },
        [this](const std::string& reason) {
            QMetaObject::invokeMethod(
                this,
                [reason] { WriteErrorLog(QStringLiteral("TMainForm.PeerMessage"), QString::fromStdString(reason)); },
                Qt::QueuedConnection);
        });
}

void TMainForm::StopListening()
{
    FListener.reset();
}

void TMainForm::HandlePeerMessage(const platform::TPeerMessage& message)
{
    namespace msg = PeerMessage;
    try {
        switch (message.Msg) {
        case msg::Show:
            OutputMemo(QStringLiteral("Show"));
            ShowSettings();
            WriteInfoLog(FromSeismoor, QStringLiteral("Show"));
            break;
        case msg::Data:
            OutputMemo(QStringLiteral("Received"));
            WriteInfoLog(FromSeismoor, QStringLiteral("Data Received"));
            PopFromMMF();
            break;
        case msg::Close:
            OutputMemo(QStringLiteral("Close"));
            WriteInfoLog(FromSeismoor, QStringLiteral("Close"));
            close();
            break;
        case msg::AreaCode:
            if (message.WParam < 1000) {
                FCurrentAreaCode = static_cast<int>(message.WParam);
                if (FOptionsForm)
                    FOptionsForm->SetCurrentAreaCode(FCurrentAreaCode);
                OutputMemo(QStringLiteral("AreaCode: ") + QString::number(FCurrentAreaCode));
                WriteInfoLog(FromSeismoor, QStringLiteral("AreaCode Received"));
            }
            break;
        case msg::FatInit:
            OutputMemo(QStringLiteral("Init"));
            WriteInfoLog(FromSeismoor, QStringLiteral("Fat Initialized"));
            if (MMF_List)
                MMF_List->Init();
            FMMF_Count = 0;
            break;
        case msg::Conditions:
            if (FOptionsForm) {
                FOptionsForm->AppendMemo(QStringLiteral("Popup Conditions Received"));
                // The message parameters are 32 bits wide on the receiver's side.
                FOptionsForm->ReceiveSeismoorCondition(PeerPopupCondition(static_cast<std::uint32_t>(message.WParam),
                                                                          static_cast<std::uint32_t>(message.LParam)));
            }
            break;
        default:
            break;
        }
    } catch (const std::exception& e) {
        // The area-code, data and reset messages swallow their failures; the next message tries again.
        if (message.Msg != msg::AreaCode && message.Msg != msg::Data && message.Msg != msg::FatInit)
            WriteErrorLog(QStringLiteral("TMainForm.PeerMessage"), QString::fromUtf8(e.what()));
    }
}

void TMainForm::PopFromMMF()
{
    if (FProcessing)
        return;
    FProcessing = true;
    try {
        if (MMF_List && MMF_List->Enabled() && FOptionsForm) {
            try {
                while (MMF_List->Count() > FMMF_Count) {
                    const QString text = MMF_List->GetString(FMMF_Count);
                    ++FMMF_Count;
                    if (!text.isEmpty())
                        FOptionsForm->Dispatcher().Enqueue(text);
                }
                FOptionsForm->Host().DispatchSoon();
            } catch (const std::exception& e) {
                WriteErrorLog(QStringLiteral("TMainForm.PopFromMMF"), QString::fromUtf8(e.what()));
            }
        }
    } catch (...) {
    }
    FProcessing = false;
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

void TMainForm::OutputMemo(const QString& text)
{
    if (FOptionsForm)
        FOptionsForm->OutputMemo(text);
}

void TMainForm::ShowSettings()
{
    if (FOptionsForm)
        FOptionsForm->ShowSettings();
}

} // namespace tremlark::app
