#include "DestinationsPage.h"

#include "BridgeBox.h"
#include "FeedBox.h"
#include "bluesky/BlueskyAccount.h"
#include "misskey/MisskeyAccount.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tremlark::app {
namespace {

QString VisibilityCaption(const QString& visibility)
{
    if (visibility == QStringLiteral("home"))
        return QStringLiteral("ホーム");
    if (visibility == QStringLiteral("followers"))
        return QStringLiteral("フォロワー");
    return QStringLiteral("パブリック");
}

} // namespace

TDestinationsPage::TDestinationsPage(QWidget* parent) : QWidget(parent)
{
    FXBox = new QCheckBox(QStringLiteral("X (Twitter) に投稿する"));
    FXAltText = new QCheckBox(QStringLiteral("地図に代替テキストを付ける"));
    FXAltText->setToolTip(QStringLiteral("X では地図の説明を別の要求で送るため、地図付きの投稿ごとに"
                                         "往復が1回増えます（遠い回線では0.1〜0.3秒ほど遅れます）。"));
    auto* x = new QGroupBox(QStringLiteral("X (Twitter)"));
    auto* xLayout = new QVBoxLayout(x);
    xLayout->addWidget(FXBox);
    xLayout->addWidget(FXAltText);

    FMisskeyBox = new QCheckBox(QStringLiteral("Misskey に投稿する（地図の説明付き）"));
    FServer = new QLineEdit;
    FServer->setPlaceholderText(QStringLiteral("misskey.example"));
    FToken = new QLineEdit;
    FToken->setEchoMode(QLineEdit::Password);
    FPaste = new QPushButton(QStringLiteral("貼り付け"));
    FVisibility = new QComboBox;
    for (const QString& visibility : MisskeyVisibilities())
        FVisibility->addItem(VisibilityCaption(visibility), visibility);
    FStatus = new QLabel;
    FStatus->setWordWrap(true);
    auto* tokenRow = new QHBoxLayout;
    tokenRow->addWidget(FToken, 1);
    tokenRow->addWidget(FPaste);
    auto* misskey = new QGroupBox(QStringLiteral("Misskey"));
    auto* form = new QFormLayout(misskey);
    form->addRow(FMisskeyBox);
    form->addRow(QStringLiteral("サーバー"), FServer);
    form->addRow(QStringLiteral("アクセストークン"), tokenRow);
    form->addRow(QStringLiteral("公開範囲"), FVisibility);
    form->addRow(FStatus);

    FBlueskyBox = new QCheckBox(QStringLiteral("Bluesky に投稿する（地図の説明付き）"));
    FService = new QLineEdit;
    FService->setPlaceholderText(QString::fromLatin1(bluesky::DefaultService));
    FHandle = new QLineEdit;
    FHandle->setPlaceholderText(QStringLiteral("name.bsky.social"));
    FPassword = new QLineEdit;
    FPassword->setEchoMode(QLineEdit::Password);
    FPastePassword = new QPushButton(QStringLiteral("貼り付け"));
    FBlueskyStatus = new QLabel;
    FBlueskyStatus->setWordWrap(true);
    auto* passwordRow = new QHBoxLayout;
    passwordRow->addWidget(FPassword, 1);
    passwordRow->addWidget(FPastePassword);
    auto* bluesky = new QGroupBox(QStringLiteral("Bluesky"));
    auto* blueskyForm = new QFormLayout(bluesky);
    blueskyForm->addRow(FBlueskyBox);
    blueskyForm->addRow(QStringLiteral("サービス"), FService);
    blueskyForm->addRow(QStringLiteral("ハンドル"), FHandle);
    blueskyForm->addRow(QStringLiteral("アプリパスワード"), passwordRow);
    blueskyForm->addRow(FBlueskyStatus);

    FFeedBox = new TFeedBox;
    FBridgeBox = new TBridgeBox;

    // The boxes are taller than the fixed settings window: the page scrolls instead of clipping.
    auto* boxes = new QWidget;
    auto* boxesLayout = new QVBoxLayout(boxes);
    boxesLayout->addWidget(x);
    boxesLayout->addWidget(misskey);
    boxesLayout->addWidget(bluesky);
    boxesLayout->addWidget(FFeedBox);
    boxesLayout->addWidget(FBridgeBox);
    boxesLayout->addStretch();
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(boxes);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);

    const auto changed = [this] {
        ShowStatus();
        if (!FShowing)
            emit Changed();
    };
    connect(FXBox, &QCheckBox::toggled, this, changed);
    connect(FXAltText, &QCheckBox::toggled, this, changed);
    connect(FMisskeyBox, &QCheckBox::toggled, this, changed);
    connect(FVisibility, &QComboBox::currentIndexChanged, this, changed);
    connect(FServer, &QLineEdit::editingFinished, this, changed);
    connect(FToken, &QLineEdit::editingFinished, this, changed);
    connect(FServer, &QLineEdit::textEdited, this, [this] { ShowStatus(); });
    connect(FBlueskyBox, &QCheckBox::toggled, this, changed);
    connect(FService, &QLineEdit::editingFinished, this, changed);
    connect(FHandle, &QLineEdit::editingFinished, this, changed);
    connect(FPassword, &QLineEdit::editingFinished, this, changed);
    connect(FService, &QLineEdit::textEdited, this, [this] { ShowStatus(); });
    connect(FHandle, &QLineEdit::textEdited, this, [this] { ShowStatus(); });
    const auto pasteInto = [this, changed](QLineEdit* edit) {
        const QString text = QGuiApplication::clipboard()->text().trimmed();
        if (text.isEmpty())
            return;
        edit->setText(text);
        changed();
    };
    connect(FPaste, &QPushButton::clicked, this, [this, pasteInto] { pasteInto(FToken); });
    connect(FPastePassword, &QPushButton::clicked, this, [this, pasteInto] { pasteInto(FPassword); });
}

void TDestinationsPage::Show(bool xEnabled, bool xAltText, const TMisskeySettings& misskey, bool tokenStored,
                             const TBlueskySettings& bluesky, bool passwordStored)
{
    FShowing = true;
    FTokenStored = tokenStored;
    FPasswordStored = passwordStored;
    FXBox->setChecked(xEnabled);
    FXAltText->setChecked(xAltText);
    FMisskeyBox->setChecked(misskey.Enabled);
    FServer->setText(misskey.Server);
    FToken->clear();
    FVisibility->setCurrentIndex(std::max(0, FVisibility->findData(misskey.Visibility)));
    FBlueskyBox->setChecked(bluesky.Enabled);
    FService->setText(bluesky.Service);
    FHandle->setText(bluesky.Handle);
    FPassword->clear();
    FShowing = false;
    ShowStatus();
}

bool TDestinationsPage::XEnabled() const
{
    return FXBox->isChecked();
}

bool TDestinationsPage::XAltText() const
{
    return FXAltText->isChecked();
}

TMisskeySettings TDestinationsPage::Misskey() const
{
    return {FMisskeyBox->isChecked(), FServer->text().trimmed(), FVisibility->currentData().toString()};
}

QString TDestinationsPage::TypedToken() const
{
    return FToken->text().trimmed();
}

TBlueskySettings TDestinationsPage::Bluesky() const
{
    TBlueskySettings settings;
    settings.Enabled = FBlueskyBox->isChecked();
    if (!FService->text().trimmed().isEmpty())
        settings.Service = FService->text().trimmed();
    settings.Handle = FHandle->text().trimmed();
    return settings;
}

QString TDestinationsPage::TypedPassword() const
{
    return FPassword->text().trimmed();
}

void TDestinationsPage::ShowStatus()
{
    const bool tokenKnown = FTokenStored || !TypedToken().isEmpty();
    FToken->setPlaceholderText(FTokenStored ? QStringLiteral("保存済み（変えるときだけ入力）")
                                            : QStringLiteral("Misskey の設定 → API で作ったトークン"));
    QString status;
    if (!FServer->text().trimmed().isEmpty() && !misskey::ServerAddress(FServer->text().toStdString()))
        status = QStringLiteral("サーバーのアドレスが正しくありません（https:// のアドレスのみ）");
    else if (FMisskeyBox->isChecked() && FServer->text().trimmed().isEmpty())
        status = QStringLiteral("サーバーのアドレスを入れてください");
    else if (FMisskeyBox->isChecked() && !tokenKnown)
        status = QStringLiteral("アクセストークンを入れてください");
    if (!FXBox->isChecked() && !FMisskeyBox->isChecked() && !FBlueskyBox->isChecked())
        status = QStringLiteral("投稿先がありません。警報はどこにも投稿されません");
    FStatus->setText(status);

    const bool passwordKnown = FPasswordStored || !TypedPassword().isEmpty();
    FPassword->setPlaceholderText(FPasswordStored ? QStringLiteral("保存済み（変えるときだけ入力）")
                                                  : QStringLiteral("Bluesky の設定 → アプリパスワードで作ったもの"));
    QString blueskyStatus;
    if (!bluesky::ServiceAddress(FService->text().toStdString()))
        blueskyStatus = QStringLiteral("サービスのアドレスが正しくありません（https:// のアドレスのみ）");
    else if (FBlueskyBox->isChecked() && FHandle->text().trimmed().isEmpty())
        blueskyStatus = QStringLiteral("ハンドルを入れてください");
    else if (FBlueskyBox->isChecked() && !passwordKnown)
        blueskyStatus = QStringLiteral("アプリパスワードを入れてください");
    FBlueskyStatus->setText(blueskyStatus);
}

} // namespace tremlark::app
