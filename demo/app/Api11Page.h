#pragma once

// "API 1.1 authentication": the PIN flow step by step and the token document "v1_Tokens.json".

#include "wrenpost2/TWrenpost2ClassUnit.h"

#include <QWidget>

class QLineEdit;
class QPushButton;
class QToolButton;

namespace quillbench::app {

class TStateCircle;

class TApi11Page : public QWidget
{
    Q_OBJECT
public:
    explicit TApi11Page(QWidget* parent = nullptr);

    // The document of the fields.
    QString TokensToJson() const;
    // The document's members into their fields (a text that is no JSON object changes nothing);
    // authorised when both user tokens are there.
    void JsonToTokens(const QString& json);
    void ShowAuthState(wrenpost::TAuthState state);
    // "post tweets" is enabled exactly while the state shown is authorised.
    bool Authorized() const;

    // "Set": the application's keys replace the shown ones and the user's tokens go.
    void SetConsumerKeys(const QString& key, const QString& secret);
    // Button1: the flow from the start, with the fields' tokens.
    void StartAuthorization(wrenpost::TWrenpost2& client);
    // EditButton3: the PIN from the clipboard.
    void PastePin();
    // Button2: the user's tokens for the PIN.
    void GetAccessToken(wrenpost::TWrenpost2& client) const;

    QPushButton* Button1() const { return FButton1; }
    QPushButton* Button2() const { return FButton2; }
    QToolButton* EditButton3() const { return FEditButton3; }

private:
    TStateCircle *FCircle1, *FCircle2, *FCircle6;
    QPushButton *FButton1, *FButton2, *FButton7;
    QToolButton* FEditButton3;
    QLineEdit *FEdit9, *FEdit1, *FEdit2, *FEdit15, *FEdit3, *FEdit4;
};

} // namespace quillbench::app
