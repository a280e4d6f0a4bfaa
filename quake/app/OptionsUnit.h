#pragma once

// The settings window: the pages over templates, conditions, credentials, test post and log,
// and the home of the posting machinery (post queue, poller, API client).

#include "PostDispatcher.h"
#include "wrenpost2/TWrenpost2ClassUnit.h"

#include <QTimer>
#include <QWidget>

#include <chrono>
#include <memory>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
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

class TOptionsForm : public QWidget, public TPostTarget
{
    Q_OBJECT
public:
    // iniFile may be null: then the settings are neither read nor written.
    explicit TOptionsForm(TIniFile* iniFile, QWidget* parent = nullptr);
    ~TOptionsForm() override;

    void ReadIni();
    void WriteIni();
    void Set_v1_Tokens(const QString& json);
    void Set_v2_Tokens(const QString& json);
    // The client's token-document events: replace the file, protected.
    void SetJson_v1(const std::string& json);
    void SetJson_v2(const std::string& json);

    // The sample output window, made after this one.
    void SetDisplayForm(TDisplayForm* form) { FDisplayForm = form; }
    void SetCurrentAreaCode(int code) { FDispatcher.Settings().CurrentAreaCode = code; }
    // The receiver's conditions message (already announced in the log page).
    void ReceiveSeismoorCondition(const TPopupCondition& condition);
    void ShowSettings();

    // A time-stamped line in the log page.
    void OutputMemo(const QString& text);
    void Timer1Timer();
    // Takes the next record at once instead of at the next tick.
    void DispatchSoon();
    void PostTweetResult(const QString& result);
    void PostResult(const QString& result);

    // TPostTarget
    void PostTweet(const QString& text, const QString& imagePath, bool isAnimatedGif,
                   const QString& inReplyTo) override;
    void ShowSample(const QString& text) override;
    void AppendMemo(const QString& line) override;

    TPostDispatcher& Dispatcher() { return FDispatcher; }
    bool TestOut() const { return FDispatcher.TestOut(); }
    wrenpost::TWrenpost2* Client() const { return FWrenpost2.get(); }
    QTimer& Poller() { return FTimer1; }
    QTabWidget* Pages() const { return FPages; }
    TTemplateEditor* EewEditor() const { return FEewEditor; }
    TTemplateEditor* KmmEditor() const { return FKmmEditor; }
    QCheckBox* LogOnlyBox() const { return FCheckBox4; }
    QCheckBox* ReplyThreadBox() const { return FReplyThreadBox; }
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
    void CreateClient();
    void CountTweetChar();
    void CountTweetChar2();
    void Button13Click(bool kmm);
    void TestPostClick();
    wrenpost::TResultEvent ResultEvent(void (TOptionsForm::*handler)(const QString&));
    void WaitForWorkers();
    void DispatchStep();
    QString PostedLine() const;

    TIniFile* FIniFile;
    TPostDispatcher FDispatcher{*this};
    std::unique_ptr<wrenpost::TWrenpost2> FWrenpost2;
    QString v1TokenJson;
    QString v2TokenJson;
    QString FAccessToken;
    QString FAccessTokenSecret;
    bool TheFirst = true;
    bool FClosing = false;
    TItemValueList CountBaseList;
    TItemValueList CountBaseKMMList;
    TDisplayForm* FDisplayForm = nullptr;
    QTimer FTimer1;
    int FDispatchTries = 0;
    std::chrono::steady_clock::time_point FHandedOver; // when the automatic post went to the client
    wrenpost::TPostOutcome FLastOutcome; // of the automatic post in flight

    QTabWidget* FPages = nullptr;
    TTemplateEditor* FEewEditor = nullptr;
    TTemplateEditor* FKmmEditor = nullptr;
    QCheckBox* FCheckBox4 = nullptr;
    QCheckBox* FReplyThreadBox = nullptr;
    TConditionsPage* FConditionsPage = nullptr;
    TCredentialsPage* FCredentialsPage = nullptr;
    TTestPostPage* FTestPostPage = nullptr;
    QPlainTextEdit* FMemo1 = nullptr;
    QPushButton* FButton2 = nullptr;
    QLineEdit* FLabeledEdit11 = nullptr;
};

} // namespace tremlark::app
