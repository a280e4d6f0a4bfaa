#include "quake/MapAltText.h"

#include <QStringList>

namespace tremlark {

namespace {

const QString FullSpace = QStringLiteral("　");

QString Joined(const QString& title, const QStringList& pieces)
{
    QStringList present;
    for (const QString& piece : pieces)
        if (!piece.isEmpty())
            present << piece;
    return title + QStringLiteral("：") + present.join(FullSpace);
}

QString Labelled(const QString& label, const QString& value)
{
    return value.trimmed().isEmpty() ? QString() : label + value.trimmed();
}

} // namespace

QString MapAltText(const TItemValueList& list, bool strongMotion)
{
    QString text;
    if (strongMotion) {
        const QString count = list.Value(QStringLiteral("検出都道府県の数")).trimmed();
        const QString prefectures = list.Value(QStringLiteral("検出都道府県リスト")).trimmed();
        QString detected;
        if (!count.isEmpty() || !prefectures.isEmpty())
            detected = QStringLiteral("検出%1都道府県").arg(count) +
                       (prefectures.isEmpty() ? QString() : QStringLiteral("（%1）").arg(prefectures));
        text = Joined(QStringLiteral("揺れの検出地図"),
                      {Labelled(QStringLiteral("推定震度"), list.Value(QStringLiteral("推定震度"))), detected});
    } else {
        text = Joined(QStringLiteral("震央地図"),
                      {list.Value(QStringLiteral("震央地名")).trimmed(),
                       Labelled(QStringLiteral("M"), list.Value(QStringLiteral("マグニチュード"))),
                       Labelled(QStringLiteral("最大震度"), list.Value(QStringLiteral("最大震度")))});
    }
    return CutAltText(text, MapAltTextLimit);
}

QString CutAltText(const QString& text, int limit)
{
    if (text.size() <= limit)
        return text;
    if (limit <= 0)
        return {};
    qsizetype keep = limit - 1;
    if (keep > 0 && text.at(keep - 1).isHighSurrogate())
        --keep;
    return text.left(keep) + QStringLiteral("…");
}

} // namespace tremlark
