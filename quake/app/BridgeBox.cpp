/*
 * Builds the form for the bridge settings and keeps its status line in step with what is typed.
 * Show fills the fields, while Settings and TypedKey read them back. Finished edits refresh the
 * status and then emit Changed, on which the owner can collect the new values. A stored key is
 * never put into its field; the box knows only whether there is one.
 */
#include "BridgeBox.h"

#include "quake/bridge/ListenAddress.h"
#include "quake/link/BridgeKey.h"

#include <QCheckBox>
#include <QClipboard>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace tremlark::app {
namespace {

QString TypedText(const QLineEdit* edit)
{
    return edit->text().trimmed();
}

} // namespace

TBridgeBox::TBridgeBox(QWidget* parent) : QGroupBox(QStringLiteral("受信ソフトの中継 (bridge)"), parent)
{
    FEnabled = new QCheckBox(QStringLiteral("別のマシンの受信ソフトを中継で受ける"));
    FEnabled->setToolTip(
        QStringLiteral("受信ソフトのあるWindowsで seismoor-bridge.exe を動かし、同じ鍵を設定します。"));
    FListen = new QLineEdit;
    // The hint is the default address, the very one Settings falls back on when the field is left
    // blank.
    FListen->setPlaceholderText(bridge::TBridgeSettings().Listen);
    FKey = new QLineEdit;
    FKey->setEchoMode(QLineEdit::Password);
    FPasteKey = new QPushButton(QStringLiteral("貼り付け"));
    FStatus = new QLabel;
    FStatus->setWordWrap(true);
    auto* keyRow = new QHBoxLayout;
    keyRow->addWidget(FKey, 1);
    keyRow->addWidget(FPasteKey);
    // The layout belongs to this box, so the widgets added to it become the box's children and are
    // deleted with it.
    auto* form = new QFormLayout(this);
    form->addRow(FEnabled);
    form->addRow(QStringLiteral("待ち受けアドレス"), FListen);
    form->addRow(QStringLiteral("鍵"), keyRow);
    form->addRow(FStatus);

    const auto changed = [this] {
        ShowStatus();
        // Show's setChecked can emit toggled; without this test, filling in the settings would
        // look like an edit by the user.
        if (!FShowing)
            emit Changed();
    };
    connect(FEnabled, &QCheckBox::toggled, this, changed);
    connect(FListen, &QLineEdit::editingFinished, this, changed);
    // Typing refreshes the status alone; Changed waits for editingFinished, so a half-typed
    // address is not announced.
    connect(FListen, &QLineEdit::textEdited, this, [this] { ShowStatus(); });
    connect(FKey, &QLineEdit::editingFinished, this, changed);
    connect(FKey, &QLineEdit::textEdited, this, [this] { ShowStatus(); });
    connect(FPasteKey, &QPushButton::clicked, this, [this, changed] {
        const QString text = QGuiApplication::clipboard()->text().trimmed();
        // An empty clipboard leaves a key that was already typed in place.
        if (text.isEmpty())
            return;
        FKey->setText(text);
        // setText emits neither textEdited nor editingFinished, so a pasted key has to be
        // announced by hand.
        changed();
    });
}

void TBridgeBox::Show(const bridge::TBridgeSettings& settings, bool keyStored)
{
    FShowing = true;
    FKeyStored = keyStored;
    FEnabled->setChecked(settings.Enabled);
    FListen->setText(settings.Listen);
    FKey->clear();
    FShowing = false;
    // Called directly because toggled is emitted only when the check mark really changes.
    ShowStatus();
}

bridge::TBridgeSettings TBridgeBox::Settings() const
{
    bridge::TBridgeSettings settings;
    settings.Enabled = FEnabled->isChecked();
    if (!TypedText(FListen).isEmpty())
        settings.Listen = TypedText(FListen);
    return settings;
}

QString TBridgeBox::TypedKey() const
{
    // The conversion only tests the key; what is returned is the trimmed text as it was typed.
    return BridgeKeyFromHex(TypedText(FKey).toStdString()) ? TypedText(FKey) : QString();
}

void TBridgeBox::ShowStatus()
{
    FKey->setPlaceholderText(FKeyStored ? QStringLiteral("保存済み（変えるときだけ入力）")
                                        : QStringLiteral("64桁の16進数（openssl rand -hex 32）"));
    // Goes through Settings so that a blank field is judged by the default address.
    const auto address = bridge::ReadListenAddress(Settings().Listen);
    QString status;
    // The first match is the one shown, so the order is a ranking: a malformed key comes before a
    // bad address, and both show even while the bridge is switched off. The address test has to
    // stay ahead of the loopback test, which reads the address.
    if (!TypedText(FKey).isEmpty() && TypedKey().isEmpty())
        status = QStringLiteral("鍵は64桁の16進数です。中継ソフトと同じ鍵を入れてください");
    else if (!address)
        status = QStringLiteral("待ち受けアドレスが正しくありません（例: 127.0.0.1:47610）");
    else if (FEnabled->isChecked() && !FKeyStored && TypedKey().isEmpty())
        status = QStringLiteral("鍵を入れてください");
    else if (FEnabled->isChecked() && !address->Address.isLoopback())
        status =
            QStringLiteral("他のマシンからも接続できます。ファイアウォールで中継ソフトのアドレスだけに開けてください");
    FStatus->setText(status);
}

} // namespace tremlark::app
