#include "CredentialsPage.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QVBoxLayout>

#include "wrenpost2/TWrenpost2ClassUnit.h"

#include <nlohmann/json.hpp>

namespace tremlark::app {

QString MaskSecret(const QString& value)
{
    return QString(value.size(), u'*');
}

TCredentialsPage::TCredentialsPage(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    const auto build = [layout](const QString& caption, std::vector<TField> rows, std::vector<TField>& into) {
        auto* group = new QGroupBox(caption);
        auto* form = new QFormLayout(group);
        for (TField& row : rows) {
            row.Edit = new QLineEdit;
            row.Edit->setReadOnly(true);
            form->addRow(row.Label, row.Edit);
        }
        layout->addWidget(group);
        into = std::move(rows);
    };
    build(QStringLiteral("API v1"),
          {{QStringLiteral("consumer key"), QStringLiteral("consumer_key"), false, nullptr},
           {QStringLiteral("consumer key secret"), QStringLiteral("consumer_key_secret"), true, nullptr},
           {QStringLiteral("access token"), QStringLiteral("access_token"), false, nullptr},
           {QStringLiteral("access token secret"), QStringLiteral("access_token_secret"), true, nullptr}},
          FV1);
    build(QStringLiteral("API v2"),
          {{QStringLiteral("client id"), QStringLiteral("client_id"), false, nullptr},
           {QStringLiteral("client id secret"), QStringLiteral("client_id_secret"), true, nullptr},
           {QStringLiteral("refresh token"), QStringLiteral("refresh_token"), true, nullptr},
           {QStringLiteral("bearer token"), QStringLiteral("bearer_token"), true, nullptr},
           {QStringLiteral("last refresh date"), QStringLiteral("bearer_token_obtained_at"), false, nullptr}},
          FV2);
    layout->addStretch();
}

void TCredentialsPage::Set_v1_Tokens(const QString& json)
{
    Fill(FV1, json);
}

void TCredentialsPage::Set_v2_Tokens(const QString& json)
{
    Fill(FV2, json);
}

void TCredentialsPage::Fill(std::vector<TField>& group, const QString& json)
{
    const nlohmann::json document = nlohmann::json::parse(json.toStdString(), nullptr, false);
    if (document.is_discarded())
        return;
    if (!document.is_object())
        throw wrenpost::EInvalidCast();
    for (TField& field : group) {
        const auto member = document.find(field.Key.toStdString());
        QString text;
        if (member != document.end())
            text = QString::fromStdString(member->is_string() ? member->get<std::string>() : member->dump());
        field.Edit->setText(field.Secret ? MaskSecret(text) : text);
    }
}

QString TCredentialsPage::FieldText(const QString& label) const
{
    for (const auto* group : {&FV1, &FV2})
        for (const TField& field : *group)
            if (field.Label == label)
                return field.Edit->text();
    return {};
}

} // namespace tremlark::app
