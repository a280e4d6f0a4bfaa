#pragma once

// "API 2.0 authentication": the PKCE flow step by step and the token document "v2_Tokens.json".

#include "wrenpost2/TWrenpost2ClassUnit.h"

#include <QWidget>

class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolButton;

namespace quillbench::app {

class TStateCircle;

class TApi20Page : public QWidget
{
    Q_OBJECT
public:
    explicit TApi20Page(QWidget* parent = nullptr);

    // The document of the fields, the challenge method "plain" or "S256".
    QString TokensToJson() const;
    // The document's members into their fields (a text that is no JSON object changes nothing), a
    // missing obtained-at time shown as the zero date-time; authorised when both user tokens are there.
    void JsonToTokens(const QString& json);
    void ShowAuthState(wrenpost::TAuthState state);
    // "post tweets" is enabled exactly while the state shown is authorised.
    bool Authorized() const;

    // "Set": the application's client replaces the shown one and the user's tokens go.
    void SetClient(const QString& id, const QString& secret);
    // Button3: the flow from the start, with the fields' tokens.
    void StartAuthorization(wrenpost::TWrenpost2& client);
    // An address the browser loaded: shown while the flow is in progress; one with a code enables Button4.
    void ShowRedirect(const QString& url);
    // Button4: the user's tokens for the redirect's code.
    void GetAccessToken(wrenpost::TWrenpost2& client);
    // EditButton1 opens it in the browser.
    QString RedirectUrl() const;
    // The scope chooser edits them.
    QString Scopes() const;
    void SetScopes(const QString& scopes);

    QPushButton* Button3() const { return FButton3; }
    QPushButton* Button4() const { return FButton4; }
    QToolButton* EditButton1() const { return FEditButton1; }
    QToolButton* EllipsesEditButton1() const { return FEllipsesEditButton1; }

private:
    TStateCircle *FCircle3, *FCircle4, *FCircle5;
    QPushButton *FButton3, *FButton4, *FButton5;
    QRadioButton *FRadioButton1, *FRadioButton2;
    QToolButton *FEllipsesEditButton1, *FEditButton1;
    QLineEdit *FEdit10, *FEdit8, *FEdit7, *FEdit6, *FEdit5, *FEdit13, *FEdit12, *FEdit11;
};

} // namespace quillbench::app
