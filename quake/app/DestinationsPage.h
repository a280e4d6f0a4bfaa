#pragma once

// "投稿先": which networks the warnings go to, and Misskey's server, token and visibility.

#include "quake/engine/DestinationSettings.h"

#include <QString>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tremlark::app {

class TDestinationsPage : public QWidget
{
    Q_OBJECT
public:
    explicit TDestinationsPage(QWidget* parent = nullptr);

    // The settings as they are; tokenStored: a token is kept already (it is never shown).
    void Show(bool xEnabled, bool xAltText, const TMisskeySettings& misskey, bool tokenStored);

    bool XEnabled() const;
    bool XAltText() const;
    TMisskeySettings Misskey() const;
    // What was typed or pasted since the last Show; empty: keep the stored one.
    QString TypedToken() const;

    QCheckBox* XBox() const { return FXBox; }
    QCheckBox* XAltTextBox() const { return FXAltText; }
    QCheckBox* MisskeyBox() const { return FMisskeyBox; }
    QLineEdit* ServerEdit() const { return FServer; }
    QLineEdit* TokenEdit() const { return FToken; }
    QPushButton* PasteButton() const { return FPaste; }
    QComboBox* VisibilityBox() const { return FVisibility; }
    QLabel* StatusLabel() const { return FStatus; }

signals:
    // The user changed something: a box, the visibility, or an address or token once edited.
    void Changed();

private:
    void ShowStatus();

    QCheckBox* FXBox;
    QCheckBox* FXAltText;
    QCheckBox* FMisskeyBox;
    QLineEdit* FServer;
    QLineEdit* FToken;
    QPushButton* FPaste;
    QComboBox* FVisibility;
    QLabel* FStatus;
    bool FTokenStored = false;
    bool FShowing = false; // Show fills the controls: no Changed for that
};

} // namespace tremlark::app
