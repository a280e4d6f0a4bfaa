#pragma once

#include "wrenpost2/TWrenpost2ClassUnit.h"

#include <QWidget>

#include <memory>

class QCheckBox;
class QComboBox;
class QFileDialog;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTimer;
class QToolButton;
class TBrowserForm;
class TScopeChooser;
class TStateCircle;

namespace wrenpost {
class TLogList;
}

// The main window: the pasted credentials, both authorisation flows step by step, the scope
// chooser, the tweet composer ("Tools") and the log view. Controls carry their design names as
// object names.
class TTwitterAuthorizeForm : public QWidget
{
    Q_OBJECT
public:
    explicit TTwitterAuthorizeForm(QWidget* parent = nullptr);
    ~TTwitterAuthorizeForm() override;

    void SetBrowserForm(TBrowserForm* form) { FBrowserForm = form; }

    // Called by the client, the browser window and the composer.
    void AuthStateChanged(wrenpost::TAuthState AuthState, wrenpost::TAPIVersion APIVersion);
    void v1_SetJson(const QString& Json);
    void v2_SetJson(const QString& Json);
    void UrlChanged(const QString& NewUrl);
    void AddVideoMetaData(const QString& AText);
    void AddLog(const QString& text);

    bool IsAnimatedGif() const { return FIsAnimatedGif; }
    bool ClientExists() const { return FTwitter != nullptr; }

signals:
    void Closed();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Building the tabs (TwitterAuthorizeTabs.cpp).
    QWidget* BuildSetTokensTab();
    QWidget* BuildApi11Tab();
    QWidget* BuildApi20Tab();
    QWidget* BuildToolsTab();

    void FormShowFirst();
    void LoadTokenFiles();
    void SaveTokenFiles();
    QString TokensToJson_v1() const;
    QString TokensToJson_v2() const;
    void JsonToTokens_v1(const QString& Json);
    void JsonToTokens_v2(const QString& Json);
    void ShowAuthState_v1(wrenpost::TAuthState state);
    void ShowAuthState_v2(wrenpost::TAuthState state);
    void Timer1Timer();

    void PasteToken(int tag);
    void Button13Click();
    void Button1Click();
    void EditButton3Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void EditButton1Click();

    // The composer (TwitterAuthorizeComposer.cpp).
    void Button10Click();
    void Button8Click();
    void ShowRateLimit();
    void Button14Click();
    void Button15Click();
    void ClearEditButton1Click();
    void EllipsesEditButton2Click();
    void Button6Click();
    void SpeedButton1Click();
    void AppendToLogView(const QString& text);
    void ShowPreview(const QString& path);

    TBrowserForm* FBrowserForm = nullptr;
    std::unique_ptr<wrenpost::TWrenpost2> FTwitter;
    wrenpost::TLogList* FLogList = nullptr;
    bool FIsAnimatedGif = false;
    bool FShown = false;
    bool FClosed = false;

    QTabWidget* TabControl1;
    QToolButton* SpeedButton1;
    QTimer* Timer1;
    TScopeChooser* Rectangle12;
    QFileDialog* OpenDialog1 = nullptr;

    // "Set tokens"
    QPushButton* Button13;
    QLineEdit *Edit22, *Edit21, *Edit20, *Edit19, *Edit18, *Edit24, *Edit23;
    // "API 1.1 authentication"
    TStateCircle *Circle1, *Circle2, *Circle6;
    QPushButton *Button1, *Button2, *Button7;
    QLineEdit *Edit9, *Edit1, *Edit2, *Edit15, *Edit3, *Edit4;
    // "API 2.0 authentication"
    TStateCircle *Circle3, *Circle4, *Circle5;
    QPushButton *Button3, *Button4, *Button5;
    QRadioButton *RadioButton1, *RadioButton2;
    QLineEdit *Edit10, *Edit8, *Edit7, *Edit6, *Edit5, *Edit13, *Edit12, *Edit11;
    // "Tools"
    QPushButton *Button6, *Button8, *Button10, *Button14, *Button15, *Button12;
    QComboBox* ComboEdit1;
    QLineEdit *Edit14, *Edit17;
    QCheckBox* CheckBox1;
    QPlainTextEdit *Memo2, *Memo1;
    QLabel *Label34, *Label32, *Image1;
};
