#pragma once

// "投稿先": which networks the warnings go to, Misskey's server, token and visibility, Bluesky's
// service, handle and app password, the warning service heard directly, and the bridge.

#include "quake/engine/DestinationSettings.h"

#include <QString>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tremlark::app {

class TBridgeBox;
class TFeedBox;

class TDestinationsPage : public QWidget
{
    Q_OBJECT
public:
    explicit TDestinationsPage(QWidget* parent = nullptr);

    // The settings as they are; tokenStored: a token is kept already (it is never shown).
    // passwordStored: likewise Bluesky's app password.
    void Show(bool xEnabled, bool xAltText, const TMisskeySettings& misskey, bool tokenStored,
              const TBlueskySettings& bluesky, bool passwordStored);

    bool XEnabled() const;
    bool XAltText() const;
    TMisskeySettings Misskey() const;
    // What was typed or pasted since the last Show; empty: keep the stored one.
    QString TypedToken() const;
    // An empty service field is the default service.
    TBlueskySettings Bluesky() const;
    QString TypedPassword() const;

    QCheckBox* XBox() const { return FXBox; }
    QCheckBox* XAltTextBox() const { return FXAltText; }
    QCheckBox* MisskeyBox() const { return FMisskeyBox; }
    QLineEdit* ServerEdit() const { return FServer; }
    QLineEdit* TokenEdit() const { return FToken; }
    QPushButton* PasteButton() const { return FPaste; }
    QComboBox* VisibilityBox() const { return FVisibility; }
    QLabel* StatusLabel() const { return FStatus; }
    QCheckBox* BlueskyBox() const { return FBlueskyBox; }
    QLineEdit* ServiceEdit() const { return FService; }
    QLineEdit* HandleEdit() const { return FHandle; }
    QLineEdit* PasswordEdit() const { return FPassword; }
    QPushButton* PastePasswordButton() const { return FPastePassword; }
    QLabel* BlueskyStatusLabel() const { return FBlueskyStatus; }
    // The warning service heard directly; its own Changed tells its edits.
    TFeedBox* FeedBox() const { return FFeedBox; }
    // The receiver on another machine through the bridge; its own Changed tells its edits.
    TBridgeBox* BridgeBox() const { return FBridgeBox; }

signals:
    // The user changed something: a box, the visibility, or an address, handle, token or password
    // once edited.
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
    QCheckBox* FBlueskyBox;
    QLineEdit* FService;
    QLineEdit* FHandle;
    QLineEdit* FPassword;
    QPushButton* FPastePassword;
    QLabel* FBlueskyStatus;
    TFeedBox* FFeedBox;
    TBridgeBox* FBridgeBox;
    bool FTokenStored = false;
    bool FPasswordStored = false;
    bool FShowing = false; // Show fills the controls: no Changed for that
};

} // namespace tremlark::app
