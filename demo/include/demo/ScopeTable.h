#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace quillbench {

// The OAuth 2.0 scopes the scope chooser offers, each stored as "scope=description".
const QStringList& ScopeTable();

struct TScopeRow
{
    QString Scope;
    QString Description;
};

// The table's entries that split at "=" into exactly two parts, in order.
std::vector<TScopeRow> ScopeRows();

// Whether a scopes text (split at every blank) names the scope, ignoring case.
bool ScopeChecked(const QString& scopesText, const QString& scope);

// The checked scopes in order, blank-separated, without leading or trailing blanks.
QString ScopesText(const QStringList& checkedScopes);

} // namespace quillbench
