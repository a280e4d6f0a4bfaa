#pragma once

// The box of "投稿先" that lets the engine hear a receiver on another machine through the bridge
// beside it: whether it listens, where, and the link's key.

#include "quake/bridge/BridgeSettings.h"

#include <QGroupBox>
#include <QString>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tremlark::app {

class TBridgeBox : public QGroupBox
{
    Q_OBJECT
public:
    explicit TBridgeBox(QWidget* parent = nullptr);

    // keyStored: a key is kept already (it is never shown).
    void Show(const bridge::TBridgeSettings& settings, bool keyStored);
    bridge::TBridgeSettings Settings() const;
    // The 64 hex digits typed or pasted since the last Show; empty when none were, or when what was
    // typed is no key (the status says so): the stored one stays.
    QString TypedKey() const;

    QCheckBox* EnabledBox() const { return FEnabled; }
    QLineEdit* ListenEdit() const { return FListen; }
    QLineEdit* KeyEdit() const { return FKey; }
    QPushButton* PasteKeyButton() const { return FPasteKey; }
    QLabel* StatusLabel() const { return FStatus; }

signals:
    void Changed();

private:
    void ShowStatus();

    QCheckBox* FEnabled;
    QLineEdit* FListen;
    QLineEdit* FKey;
    QPushButton* FPasteKey;
    QLabel* FStatus;
    bool FKeyStored = false;
    bool FShowing = false;
};

} // namespace tremlark::app
