/*
 * Shows the PIN authorization as three steps and edits the tokens that belong to it. The five
 * token fields are the page's data: they are written to a JSON document, filled from one, and
 * handed to the client when the flow starts. The state lives in the step circles and buttons, not
 * in a variable of its own. Nothing here moves the page to the in-process state, so a caller must
 * do that through ShowAuthState before the PIN step.
 */
#include "Api11Page.h"

#include "PageControls.h"
#include "StateCircle.h"
#include "demo/TokenFiles.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

namespace quillbench::app {

using wrenpost::TAuthState;

// The widgets end up as children of this page, so Qt deletes them with it and the members stay
// plain pointers.
TApi11Page::TApi11Page(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(NewHeading(this, QStringLiteral("Twitter API 1.1"), true));

    auto* steps = new QGridLayout;
    FCircle1 = new TStateCircle(this);
    FCircle1->setObjectName(QStringLiteral("Circle1"));
    FButton1 = NewButton(this, QStringLiteral("Button1"), QStringLiteral("start 1.1 Auth"));
    steps->addWidget(FCircle1, 0, 0);
    steps->addWidget(FButton1, 0, 1);
    // Spans columns 2 and 3, since just the PIN row needs the last column, for its paste button.
    steps->addWidget(new QLabel(QStringLiteral("start API 1.1 authentication"), this), 0, 2, 1, 2);

    FCircle2 = new TStateCircle(this);
    FCircle2->setObjectName(QStringLiteral("Circle2"));
    FButton2 = NewButton(this, QStringLiteral("Button2"), QStringLiteral("get access tokens"));
    FEdit9 = NewEdit(this, QStringLiteral("Edit9"), QStringLiteral("copy PIN on a browser and paste it here"));
    FEditButton3 = NewEditButton(this, QStringLiteral("EditButton3"), QStringLiteral("paste"));
    steps->addWidget(FCircle2, 1, 0);
    steps->addWidget(FButton2, 1, 1);
    steps->addWidget(FEdit9, 1, 2);
    steps->addWidget(FEditButton3, 1, 3);

    FCircle6 = new TStateCircle(this);
    FCircle6->setObjectName(QStringLiteral("Circle6"));
    FButton7 = NewButton(this, QStringLiteral("Button7"), QStringLiteral("post tweets"));
    auto* authorized = new QLabel(QStringLiteral("authorized by a user"), this);
    authorized->setEnabled(false);
    steps->addWidget(FCircle6, 2, 0);
    steps->addWidget(FButton7, 2, 1);
    steps->addWidget(authorized, 2, 2, 1, 2);
    steps->setColumnStretch(2, 1);
    layout->addLayout(steps);

    auto* grid = new QGridLayout;
    FEdit1 = NewEdit(this, QStringLiteral("Edit1"), DeveloperPrompt);
    AddFieldRow(grid, QStringLiteral("Consumer Key"), FEdit1);
    FEdit2 = NewEdit(this, QStringLiteral("Edit2"), DeveloperPrompt, false, TField::Secret);
    AddFieldRow(grid, QStringLiteral("Consumer Key Secret"), FEdit2);
    FEdit15 = NewEdit(this, QStringLiteral("Edit15"), DeveloperPrompt, false, TField::Secret);
    AddFieldRow(grid, QStringLiteral("Bearer Token"), FEdit15);
    FEdit3 = NewEdit(this, QStringLiteral("Edit3"), UserPrompt, true);
    AddFieldRow(grid, QStringLiteral("Access Token"), FEdit3);
    FEdit4 = NewEdit(this, QStringLiteral("Edit4"), UserPrompt, true, TField::Secret);
    AddFieldRow(grid, QStringLiteral("Access Token Secret"), FEdit4);
    layout->addLayout(grid);
    layout->addStretch(1);
}

QString TApi11Page::TokensToJson() const
{
    // The keys must match those in JsonToTokens, or a saved token is not found again. The PIN in
    // FEdit9 is not part of the document.
    return TokenFieldsToJson({{QStringLiteral("consumer_key"), FEdit1->text()},
                              {QStringLiteral("consumer_key_secret"), FEdit2->text()},
                              {QStringLiteral("bearer_token"), FEdit15->text()},
                              {QStringLiteral("access_token"), FEdit3->text()},
                              {QStringLiteral("access_token_secret"), FEdit4->text()}});
}

void TApi11Page::JsonToTokens(const QString& json)
{
    const auto values = TokenJsonValues(json);
    if (!values)
        return;
    const std::pair<const char*, QLineEdit*> fields[] = {{"consumer_key", FEdit1},
                                                         {"consumer_key_secret", FEdit2},
                                                         {"bearer_token", FEdit15},
                                                         {"access_token", FEdit3},
                                                         {"access_token_secret", FEdit4}};
    // A key absent from the document leaves its field as it was.
    for (const auto& [key, edit] : fields)
        if (const auto found = values->find(QString::fromLatin1(key)); found != values->end())
            edit->setText(found->second);
    // Judged from the fields, not from the document: if it holds just access_token and FEdit4
    // already has a secret, the page shows osAuthorized.
    ShowAuthState(!FEdit3->text().isEmpty() && !FEdit4->text().isEmpty() ? TAuthState::osAuthorized
                                                                         : TAuthState::osNoneAuthorized);
}

void TApi11Page::ShowAuthState(TAuthState state)
{
    // For each of the three states tested here, one circle is current and one button enabled, so a
    // user can take just the step that is due.
    FCircle1->SetCurrent(state == TAuthState::osNoneAuthorized);
    FCircle2->SetCurrent(state == TAuthState::osInProcess);
    FCircle6->SetCurrent(state == TAuthState::osAuthorized);
    FButton1->setEnabled(state == TAuthState::osNoneAuthorized);
    FButton2->setEnabled(state == TAuthState::osInProcess);
    FButton7->setEnabled(state == TAuthState::osAuthorized);
}

bool TApi11Page::Authorized() const
{
    // The button is the record of the state, so enabling or disabling FButton7 elsewhere, or
    // disabling the whole page, changes this answer.
    return FButton7->isEnabled();
}

void TApi11Page::SetConsumerKeys(const QString& key, const QString& secret)
{
    FEdit1->setText(key);
    FEdit2->setText(secret);
    // The bearer and access tokens belong to the former keys, so they go with them.
    FEdit15->clear();
    FEdit3->clear();
    FEdit4->clear();
    ShowAuthState(TAuthState::osNoneAuthorized);
}

void TApi11Page::StartAuthorization(wrenpost::TWrenpost2& client)
{
    // A PIN belongs to one run of the flow, so an old one must not remain.
    FEdit9->clear();
    // Handed over first, so the flow starts with the keys now in the fields.
    client.Set_v1_Tokens(TokensToJson().toStdString());
    client.Authorize_v1();
}

void TApi11Page::PastePin()
{
    FEdit9->setText(ClipboardText());
}

void TApi11Page::GetAccessToken(wrenpost::TWrenpost2& client) const
{
    // Nothing is read back here; the access token fields are filled through JsonToTokens.
    client.GetAccessToken_v1(FEdit9->text().toStdString());
}

} // namespace quillbench::app
