#pragma once

// The template model shared by the warning and the strong-motion tweets: an ordered list of
// items, each a named item, a literal "[...]" or a separator token "<...>".

#include "quake/ItemValueList.h"

#include <QString>
#include <QStringList>

namespace tremlark {

inline const QString ReportNumberItem = QStringLiteral("報番号");
inline const QString MainImageItem = QStringLiteral("メイン画像URL");
inline const QString HalfSpaceToken = QStringLiteral("<半角空白>");
inline const QString FullSpaceToken = QStringLiteral("<全角空白>");
inline const QString CommaToken = QStringLiteral("<カンマ>");
inline const QString LineBreakToken = QStringLiteral("<改行>");

// Stored forms of the two default templates (settings keys "Body" and "KMMBody").
QString DefaultEewBody();
QString DefaultKmmBody();

// The named items each editor offers, in the editor's order.
QStringList EewItemNames();
QStringList KmmItemNames();

// Splits a stored template at every ","; the empty piece after the last comma is dropped and
// 報番号 is put first when the template lacks it.
QStringList LoadTemplate(const QString& stored);
// Items joined by "," with a "," after the last one.
QString StoreTemplate(const QStringList& items);

bool IsLiteral(const QString& item);
// The text of a literal: the item without its first and last character.
QString LiteralText(const QString& item);

// Appends the four separator lines every item value list carries.
void AddSeparatorLines(TItemValueList& list);

struct TRenderedTweet
{
    QString Text;
    QString ImagePath; // empty: no image
};

// Walks the template: メイン画像URL picks the image, literals add their text, other items add the
// list's value of that name.
TRenderedTweet RenderTemplate(const QString& prefix, const QStringList& items, const TItemValueList& list);

} // namespace tremlark
