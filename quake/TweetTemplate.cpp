/*
 * Holds the default templates and the item names, converts a template between its stored
 * comma-joined text and a list, and renders it into a tweet. An item is either a literal in
 * brackets or a name whose value is looked up in the list. Separator tokens are looked up in the
 * same way, so the list needs the lines of AddSeparatorLines before RenderTemplate runs.
 */
#include "quake/TweetTemplate.h"

namespace tremlark {

QString DefaultEewBody()
{
    // Written in the stored form, closing comma included, ready for LoadTemplate. The doubled
    // brackets are deliberate: LiteralText takes off one pair, so the tweet shows [緊急地震速報].
    return QStringLiteral(
        "[[緊急地震速報]],現在時間,[現在],<改行>,報番号,最終報,<全角空白>,警報地域の数,<改行>,[発生：],地震発生時刻,"
        "<改行>,[震源：],震央地名,<全角空白>,震源の緯度・経度,<全角空白>,震源の深さ,<改行>,[規模：],[M],"
        "マグニチュード,<全角空白>,[最大],最大震度,<改行>,[予想：],現在地の予想震度,<全角空白>,S波の猶予時間,"
        "<全角空白>,現在地の警報,メイン画像URL,");
}

QString DefaultKmmBody()
{
    return QStringLiteral("[[強震モニタ監視]],現在時間,[現在],<改行>,報番号,<全角空白>,[検出：],検出時刻,<改行>,"
                          "[推定震度：],推定震度,<改行>,検出都道府県の数,[都道府県で検出],<改行>,検出都道府県リスト,"
                          "メイン画像URL,");
}

QStringList EewItemNames()
{
    return {QStringLiteral("現在日時"),      QStringLiteral("現在時間"),         QStringLiteral("地震 ID"),
            QStringLiteral("報番号"),        QStringLiteral("最終報"),           QStringLiteral("発表時刻"),
            QStringLiteral("受信時刻"),      QStringLiteral("地震発生時刻"),     QStringLiteral("震央地名"),
            QStringLiteral("震央コード"),    QStringLiteral("震源の緯度・経度"), QStringLiteral("マグニチュード"),
            QStringLiteral("震源の深さ"),    QStringLiteral("現在地の予想震度"), QStringLiteral("最大震度"),
            QStringLiteral("P波の猶予時間"), QStringLiteral("S波の猶予時間"),    QStringLiteral("精度"),
            QStringLiteral("EEW確度"),       QStringLiteral("現在地の警報"),     QStringLiteral("警報地域の数"),
            QStringLiteral("計算結果"),      QStringLiteral("震源地図URL"),      QStringLiteral("メイン画像URL")};
}

QStringList KmmItemNames()
{
    return {QStringLiteral("現在日時"),           QStringLiteral("現在時間"),
            QStringLiteral("検出時刻"),           QStringLiteral("報番号"),
            QStringLiteral("推定震度"),           QStringLiteral("検出都道府県の数"),
            QStringLiteral("検出都道府県リスト"), QStringLiteral("メイン画像URL")};
}

QStringList LoadTemplate(const QString& stored)
{
    QStringList items = stored.split(u',');
    // StoreTemplate ends each item with a comma, so "A,B," splits into "A", "B" and an empty rest,
    // which is dropped here.
    if (!items.isEmpty() && items.last().isEmpty())
        items.removeLast();
    // A loaded template always has the report number: if it is missing it goes in front, even when
    // the stored text was empty.
    if (!items.contains(ReportNumberItem))
        items.prepend(ReportNumberItem);
    return items;
}

QString StoreTemplate(const QStringList& items)
{
    QString stored;
    // Commas are not escaped, so an item containing one would load as two; a comma meant for the
    // tweet has to be CommaToken.
    for (const QString& item : items)
        stored += item + u',';
    return stored;
}

bool IsLiteral(const QString& item)
{
    // The opening bracket alone decides; LiteralText then drops the first and the last character,
    // whatever they are.
    return item.startsWith(u'[');
}

QString LiteralText(const QString& item)
{
    // "[M]" gives "M"; a lone "[" has nothing inside and gives an empty text.
    return item.size() < 2 ? QString() : item.mid(1, item.size() - 2);
}

void AddSeparatorLines(TItemValueList& list)
{
    list.Add(HalfSpaceToken, QStringLiteral(" "));
    list.Add(FullSpaceToken, QStringLiteral("\u3000"));
    list.Add(CommaToken, QStringLiteral(","));
    list.Add(LineBreakToken, QStringLiteral("\r\n"));
}

TRenderedTweet RenderTemplate(const QString& prefix, const QStringList& items, const TItemValueList& list)
{
    TRenderedTweet tweet{prefix, QString()};
    for (const QString& item : items) {
        // Tested before the lookup so that the picture's path goes to ImagePath and not into the
        // text. If the item occurs twice, the later one wins.
        if (item == MainImageItem)
            tweet.ImagePath = list.Value(item);
        else if (IsLiteral(item))
            tweet.Text += LiteralText(item);
        else
            tweet.Text += list.Value(item);
    }
    return tweet;
}

} // namespace tremlark
