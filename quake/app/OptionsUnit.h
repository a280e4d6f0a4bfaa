#pragma once

// The settings window: the pages over templates, conditions, credentials, test post and log, and
// the settings file; the posting machinery is its host's.

#include "PostingHost.h"

#include <QWidget>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;

namespace tremlark {
class TIniFile;
}

namespace tremlark::app {

class TConditionsPage;
class TCredentialsPage;
class TDisplayForm;
class TTemplateEditor;
class TTestPostPage;

class TOptionsForm : public QWidget, public TPostingView
{
    Q_OBJECT
public:
    // iniFile may be null: then the settings are neither read nor written.
    explicit TOptionsForm(TIniFile* iniFile, QWidget* parent = nullptr);
    ~TOptionsForm() override;

    void ReadIni();
    void WriteIni();

    // The sample output window, made after this one.
    void SetDisplayForm(TDisplayForm* form) { FDisplayForm = form; }
    void SetCurrentAreaCode(int code) { Dispatcher().Settings().CurrentAreaCode = code; }
    // The receiver's conditions message (already announced in the log page).
    void ReceiveSeismoorCondition(const TPopupCondition& condition);
    void ShowSettings();

    // A time-stamped line in the log page.
    void OutputMemo(const QString& text);

    // TPostingView
    void ShowTokens_v1(const QString& json) override;
    void ShowTokens_v2(const QString& json) override;
    void ShowSample(const QString& text) override;
    void AppendMemo(const QString& line) override;
    void ShowRateLimit(const QString& text) override;
    void ShowQuota(const QString& text) override;

    TPostingHost& Host() { return FHost; }
    TPostDispatcher& Dispatcher() { return FHost.Dispatcher(); }
    bool TestOut() const { return FHost.Dispatcher().TestOut(); }
    wrenpost::TWrenpost2* Client() const { return FHost.Client(); }
    QTabWidget* Pages() const { return FPages; }
    TTemplateEditor* EewEditor() const { return FEewEditor; }
    TTemplateEditor* KmmEditor() const { return FKmmEditor; }
    QCheckBox* LogOnlyBox() const { return FCheckBox4; }
    QCheckBox* ReplyThreadBox() const { return FReplyThreadBox; }
    QCheckBox* SignificantBox() const { return FSignificantBox; }
    QCheckBox* ReserveBox() const { return FReserveBox; }
    QSpinBox* ReserveSizeBox() const { return FReserveSize; }
    QLineEdit* QuotaBox() const { return FQuotaBox; }
    TConditionsPage* ConditionsPage() const { return FConditionsPage; }
    TCredentialsPage* CredentialsPage() const { return FCredentialsPage; }
    TTestPostPage* TestPostPage() const { return FTestPostPage; }
    QPlainTextEdit* Memo1() const { return FMemo1; }
    QPushButton* ClearLogButton() const { return FButton2; }
    QLineEdit* RateLimitBox() const { return FLabeledEdit11; }
    QString KeptAccessToken() const { return FAccessToken; }
    QString KeptAccessTokenSecret() const { return FAccessTokenSecret; }

private:
    void BuildPages();
    void CountTweetChar();
    void CountTweetChar2();
    void Button13Click(bool kmm);
    void TestPostClick();

    TIniFile* FIniFile;
    TPostingHost FHost{this};
    QString FAccessToken;
    QString FAccessTokenSecret;
    bool TheFirst = true;
    TItemValueList CountBaseList;
    TItemValueList CountBaseKMMList;
    TDisplayForm* FDisplayForm = nullptr;

    QTabWidget* FPages = nullptr;
    TTemplateEditor* FEewEditor = nullptr;
    TTemplateEditor* FKmmEditor = nullptr;
    QCheckBox* FCheckBox4 = nullptr;
    QCheckBox* FReplyThreadBox = nullptr;
    QCheckBox* FSignificantBox = nullptr;
    QCheckBox* FReserveBox = nullptr;
    QSpinBox* FReserveSize = nullptr;
    QLineEdit* FQuotaBox = nullptr;
    TConditionsPage* FConditionsPage = nullptr;
    TCredentialsPage* FCredentialsPage = nullptr;
    TTestPostPage* FTestPostPage = nullptr;
    QPlainTextEdit* FMemo1 = nullptr;
    QPushButton* FButton2 = nullptr;
    QLineEdit* FLabeledEdit11 = nullptr;
};

} // namespace tremlark::app
