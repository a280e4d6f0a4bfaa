#pragma once

// The settings window: the pages over templates, conditions, credentials, test post and log, a
// view of the engine that changes the engine's settings.

#include "quake/engine/TremlarkEngine.h"

#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;

namespace tremlark::app {

class TConditionsPage;
class TCredentialsPage;
class TDestinationsPage;
class TDisplayForm;
class TTemplateEditor;
class TTestPostPage;

class TOptionsForm : public QWidget
{
    Q_OBJECT
public:
    // Shows the engine's settings as they are, and follows them from then on.
    explicit TOptionsForm(TTremlarkEngine& engine, QWidget* parent = nullptr);
    // Leaves its place in the engine's settings.
    ~TOptionsForm() override;

    // The engine's settings into the pages; the window's place into the engine's settings.
    void ReadIni();
    void WriteIni();

    // The sample output window, made after this one.
    void SetDisplayForm(TDisplayForm* form) { FDisplayForm = form; }
    void ShowSettings();

    // A time-stamped line in the log page.
    void OutputMemo(const QString& text) { FEngine.OutputMemo(text); }
    void AppendMemo(const QString& line);

    TTremlarkEngine& Engine() { return FEngine; }
    TXAccount& XAccount() { return FEngine.XAccount(); }
    TPostSettings& Settings() { return FEngine.PostSettings(); }
    wrenpost::TWrenpost2* Client() const { return FEngine.XAccount().Client().get(); }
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
    TDestinationsPage* DestinationsPage() const { return FDestinationsPage; }
    TTestPostPage* TestPostPage() const { return FTestPostPage; }
    QPlainTextEdit* Memo1() const { return FMemo1; }
    QLabel* FeedStatesLabel() const { return FFeedStates; }
    QLabel* BridgeStateLabel() const { return FBridgeState; }
    QPushButton* ClearLogButton() const { return FButton2; }
    QLineEdit* RateLimitBox() const { return FLabeledEdit11; }
    QString KeptAccessToken() const { return FEngine.Program().AccessToken; }
    QString KeptAccessTokenSecret() const { return FEngine.Program().AccessTokenSecret; }

private:
    void ShowTokens();
    void ShowSample(const QString& text);
    void ShowRateLimit(const QString& text);
    void ShowQuota(const QString& text);
    void ShowFeedStates();
    void ShowBridgeState();
    void BuildPages();
    void CountTweetChar();
    void CountTweetChar2();
    void Button13Click(bool kmm);
    void TestPostClick();

    TTremlarkEngine& FEngine;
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
    TDestinationsPage* FDestinationsPage = nullptr;
    TTestPostPage* FTestPostPage = nullptr;
    QPlainTextEdit* FMemo1 = nullptr;
    QLabel* FFeedStates = nullptr;
    QLabel* FBridgeState = nullptr;
    QPushButton* FButton2 = nullptr;
    QLineEdit* FLabeledEdit11 = nullptr;
};

} // namespace tremlark::app
