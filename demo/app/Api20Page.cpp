/*
 * Leads through the API 2.0 authorization: start it, catch the redirect that carries a code,
 * exchange the code for tokens. The fields and the challenge method buttons are the data, saved to
 * and filled from a JSON document, and the enabled buttons are the record of the state.
 * ShowRedirect works while neither the start nor the post button is enabled, so ShowAuthState has
 * to announce the in-process state first. The code button is handled apart from the other two: a
 * state change turns it off, and an address with a code turns it on.
 */
#include "Api20Page.h"

#include "PageControls.h"
#include "StateCircle.h"
#include "demo/TokenFiles.h"
#include "wrenpost2/ServiceHosts.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

namespace quillbench::app {
namespace {
// One text serves as button label, saved value and comparison, so changing it makes documents
// saved with plain load as S256.
const QString PlainMethod = QStringLiteral("plain");
// ShowRedirect and GetAccessToken test the same mark, so the button is not enabled for an address
// that the request would refuse.
const QString CodeMark = QStringLiteral("code=");
} // namespace

using wrenpost::TAuthState;

TApi20Page::TApi20Page(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(NewHeading(this, QStringLiteral("Twitter API 2.0"), true));

    auto* steps = new QGridLayout;
    FCircle3 = new TStateCircle(this);
    FCircle3->setObjectName(QStringLiteral("Circle3"));
    FButton3 = NewButton(this, QStringLiteral("Button3"), QStringLiteral("start 2.0 Auth"));
    auto* methods = new QHBoxLayout;
    methods->addWidget(new QLabel(QStringLiteral("start API 2.0 authentication"), this));
    methods->addStretch(1);
    methods->addWidget(new QLabel(QStringLiteral("ChallengeMethod"), this));
    FRadioButton1 = new QRadioButton(PlainMethod, this);
    FRadioButton1->setObjectName(QStringLiteral("RadioButton1"));
    FRadioButton2 = new QRadioButton(QStringLiteral("S256"), this);
    FRadioButton2->setObjectName(QStringLiteral("RadioButton2"));
    // The group is exclusive, so checking one button clears the other; TokensToJson relies on this
    // and looks at FRadioButton1 alone.
    auto* group = new QButtonGroup(this);
    group->setObjectName(QStringLiteral("challengeMethod"));
    group->addButton(FRadioButton1);
    group->addButton(FRadioButton2);
    FRadioButton1->setChecked(true);
    methods->addWidget(FRadioButton1);
    methods->addWidget(FRadioButton2);
    steps->addWidget(FCircle3, 0, 0);
    steps->addWidget(FButton3, 0, 1);
    steps->addLayout(methods, 0, 2);

    FCircle4 = new TStateCircle(this);
    FCircle4->setObjectName(QStringLiteral("Circle4"));
    FButton4 = NewButton(this, QStringLiteral("Button4"), QStringLiteral("get Access Token"));
    FEdit10 = NewEdit(this, QStringLiteral("Edit10"),
                      QStringLiteral("get access tokens with the redirected URL of a Browser "));
    steps->addWidget(FCircle4, 1, 0);
    steps->addWidget(FButton4, 1, 1);
    steps->addWidget(FEdit10, 1, 2);

    FCircle5 = new TStateCircle(this);
    FCircle5->setObjectName(QStringLiteral("Circle5"));
    FButton5 = NewButton(this, QStringLiteral("Button5"), QStringLiteral("post tweets"));
    auto* authorized = new QLabel(QStringLiteral("authorized by a user"), this);
    authorized->setEnabled(false);
    steps->addWidget(FCircle5, 2, 0);
    steps->addWidget(FButton5, 2, 1);
    steps->addWidget(authorized, 2, 2);
    steps->setColumnStretch(2, 1);
    layout->addLayout(steps);

    auto* grid = new QGridLayout;
    FEdit8 = NewEdit(this, QStringLiteral("Edit8"), DeveloperPrompt);
    AddFieldRow(grid, QStringLiteral("Client ID"), FEdit8);
    FEdit7 = NewEdit(this, QStringLiteral("Edit7"), DeveloperPrompt, false, TField::Secret);
    AddFieldRow(grid, QStringLiteral("Client Secret"), FEdit7);
    FEdit6 = NewEdit(this, QStringLiteral("Edit6"), QString());
    // Start value, kept until a document or SetScopes replaces it; names are parted by single
    // spaces, the form ScopeChecked splits.
    FEdit6->setText(QStringLiteral("tweet.read tweet.write users.read offline.access"));
    FEllipsesEditButton1 = NewEditButton(this, QStringLiteral("EllipsesEditButton1"), QStringLiteral("..."));
    AddFieldRow(grid, QStringLiteral("Scopes"), FEdit6, FEllipsesEditButton1);
    FEdit5 = NewEdit(this, QStringLiteral("Edit5"), QString());
    FEdit5->setText(QString::fromStdString(wrenpost::SiteHost()) + QStringLiteral("/home"));
    FEditButton1 = NewEditButton(this, QStringLiteral("EditButton1"), QStringLiteral("Show"));
    AddFieldRow(grid, QStringLiteral("Redirect URL"), FEdit5, FEditButton1);
    FEdit13 = NewEdit(this, QStringLiteral("Edit13"), UserPrompt, true, TField::Secret);
    AddFieldRow(grid, QStringLiteral("Refresh Token"), FEdit13);
    FEdit12 = NewEdit(this, QStringLiteral("Edit12"), UserPrompt, true, TField::Secret);
    AddFieldRow(grid, QStringLiteral("Bearer Token"), FEdit12);
    FEdit11 = NewEdit(this, QStringLiteral("Edit11"), QString(), true);
    AddFieldRow(grid, QStringLiteral("Bearer obtained at"), FEdit11);
    layout->addLayout(grid);
    layout->addStretch(1);
}

QString TApi20Page::TokensToJson() const
{
    // The keys must match those read by JsonToTokens. The redirected address in FEdit10 is left
    // out, as its code belongs to one run.
    return TokenFieldsToJson(
        {{QStringLiteral("client_id"), FEdit8->text()},
         {QStringLiteral("client_id_secret"), FEdit7->text()},
         {QStringLiteral("scopes"), FEdit6->text()},
         {QStringLiteral("redirect_url"), FEdit5->text()},
         {QStringLiteral("challenge_method"), FRadioButton1->isChecked() ? PlainMethod : QStringLiteral("S256")},
         {QStringLiteral("refresh_token"), FEdit13->text()},
         {QStringLiteral("bearer_token"), FEdit12->text()},
         {QStringLiteral("bearer_token_obtained_at"), FEdit11->text()}});
}

void TApi20Page::JsonToTokens(const QString& json)
{
    const auto values = TokenJsonValues(json);
    if (!values)
        return;
    const std::pair<const char*, QLineEdit*> fields[] = {{"client_id", FEdit8},
                                                         {"client_id_secret", FEdit7},
                                                         {"scopes", FEdit6},
                                                         {"redirect_url", FEdit5},
                                                         {"refresh_token", FEdit13},
                                                         {"bearer_token", FEdit12},
                                                         {"bearer_token_obtained_at", FEdit11}};
    // An absent key leaves its field alone, which is how the default scopes and redirect URL
    // survive a shorter document.
    for (const auto& [key, edit] : fields)
        if (const auto found = values->find(QString::fromLatin1(key)); found != values->end())
            edit->setText(found->second);
    if (const auto method = values->find(QStringLiteral("challenge_method")); method != values->end()) {
        // The comparison is exact: Plain or an empty text selects S256, and without the key the
        // selection stays.
        if (method->second == PlainMethod)
            FRadioButton1->setChecked(true);
        else
            FRadioButton2->setChecked(true);
    }
    // Runs after the loop, so it covers both an absent key and an empty value.
    if (FEdit11->text().isEmpty())
        FEdit11->setText(ZeroDateTimeText());
    // The obtained-at time plays no part here: tokens that are present count as authorised
    // whatever their age.
    ShowAuthState(!FEdit13->text().isEmpty() && !FEdit12->text().isEmpty() ? TAuthState::osAuthorized
                                                                           : TAuthState::osNoneAuthorized);
}

void TApi20Page::ShowAuthState(TAuthState state)
{
    FCircle3->SetCurrent(state == TAuthState::osNoneAuthorized);
    FCircle4->SetCurrent(state == TAuthState::osInProcess);
    FCircle5->SetCurrent(state == TAuthState::osAuthorized);
    FButton3->setEnabled(state == TAuthState::osNoneAuthorized);
    FButton4->setEnabled(false); // only a captured redirect with a code enables it
    FButton5->setEnabled(state == TAuthState::osAuthorized);
}

bool TApi20Page::Authorized() const
{
    // Reads the button, so disabling the page as a whole also makes this false.
    return FButton5->isEnabled();
}

void TApi20Page::SetClient(const QString& id, const QString& secret)
{
    FEdit8->setText(id);
    FEdit7->setText(secret);
    // Both user tokens belong to the former client. Scopes, redirect URL, challenge method and the
    // obtained-at time stay.
    FEdit13->clear();
    FEdit12->clear();
    ShowAuthState(TAuthState::osNoneAuthorized);
}

void TApi20Page::StartAuthorization(wrenpost::TWrenpost2& client)
{
    FEdit10->clear();
    // The client gets the fields first, so the flow starts with the scopes and challenge method
    // now shown.
    client.Set_v2_Tokens(TokensToJson().toStdString());
    client.Authorize_v2();
}

void TApi20Page::ShowRedirect(const QString& url)
{
    // Neither "start" nor "post tweets" enabled: the flow is under way.
    if (FButton3->isEnabled() || FButton5->isEnabled())
        return;
    FEdit10->setText(url);
    // Decided anew for each address: one with state=a&code=b enables the button, and a later one
    // without code= disables it again.
    FButton4->setEnabled(url.contains(CodeMark, Qt::CaseSensitive));
}

void TApi20Page::GetAccessToken(wrenpost::TWrenpost2& client)
{
    // The field may have changed since the button was enabled, so the mark is tested again.
    if (!FEdit10->text().contains(CodeMark, Qt::CaseSensitive))
        return;
    // The whole address is passed; taking the code out of it is left to the client.
    client.GetAccessToken_v2(FEdit10->text().toStdString());
    // Keeps a second click from sending the same code; the next address with a code enables the
    // button again.
    FButton4->setEnabled(false);
}

QString TApi20Page::RedirectUrl() const
{
    return FEdit5->text();
}

QString TApi20Page::Scopes() const
{
    return FEdit6->text();
}

void TApi20Page::SetScopes(const QString& scopes)
{
    // Replaces the whole text, so pass the complete list, such as a result of ScopesText.
    FEdit6->setText(scopes);
}

} // namespace quillbench::app
