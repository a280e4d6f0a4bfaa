/*
 * Estimates the length of a tweet from its template alone, before there are values to fill in. Two
 * tables hold an assumed character count for each item name, one per kind of template.
 * EstimateTweetLength adds those counts to the lengths of the literal texts, and the two
 * CountTweetChar functions turn the sum into a label. A standard exception on the way is logged
 * and gives an empty optional instead of the label.
 */
#include "quake/TweetLengthEstimate.h"

#include "quake/NumberText.h"
#include "quake/TremlarkCommonUnit.h"
#include "quake/TweetTemplate.h"

#include <exception>

namespace tremlark {
namespace {

std::optional<QString> LabelOrLog(const QStringList& items, const TItemValueList& counts, const QString& place)
{
    // The form asking for a label gets no exception from a bad count; it has to cope with an empty
    // optional instead.
    try {
        return TweetLengthLabel(EstimateTweetLength(items, counts));
    } catch (const std::exception& e) {
        WriteErrorLog(place, QString::fromUtf8(e.what()));
        return std::nullopt;
    }
}

} // namespace

TItemValueList MakeCountBase()
{
    // Each entry is an item name and the number of characters its value is assumed to take. The
    // names have to match the template items letter for letter, because EstimateTweetLength looks
    // them up by the item's own text. An item added to EewItemNames needs its count here as well.
    return TItemValueList(QStringList{QStringLiteral("ToolType=0"),
                                      QStringLiteral("地震 ID=14"),
                                      QStringLiteral("報番号=4"),
                                      QStringLiteral("最終報=3"),
                                      QStringLiteral("発表時刻=8"),
                                      QStringLiteral("受信時刻=8"),
                                      QStringLiteral("地震発生時刻=8"),
                                      QStringLiteral("震央地名=10"),
                                      QStringLiteral("震央コード=3"),
                                      QStringLiteral("震源の緯度・経度=12"),
                                      QStringLiteral("マグニチュード=3"),
                                      QStringLiteral("震源の深さ=5"),
                                      QStringLiteral("現在地の予想震度=3"),
                                      QStringLiteral("最大震度=3"),
                                      QStringLiteral("P波の猶予時間=10"),
                                      QStringLiteral("S波の猶予時間=6"),
                                      QStringLiteral("精度=11"),
                                      QStringLiteral("現在地の警報=2"),
                                      QStringLiteral("計算結果=15"),
                                      QStringLiteral("現在日時=19"),
                                      QStringLiteral("現在時間=8"),
                                      QStringLiteral("震源地図URL=23"),
                                      QStringLiteral("メイン画像URL=23"),
                                      QStringLiteral("<半角空白>=1"),
                                      QStringLiteral("<全角空白>=1"),
                                      QStringLiteral("<カンマ>=1"),
                                      QStringLiteral("<改行>=1"),
                                      QStringLiteral("警報地域の数=7"),
                                      QStringLiteral("EEW確度=4")});
}

TItemValueList MakeCountBaseKMM()
{
    // The counterpart for the items of KmmItemNames, with the separators repeated because a
    // template of this kind may use them too. The prefecture list has no fixed length, so its 52
    // is an allowance.
    return TItemValueList(
        QStringList{QStringLiteral("ToolType=0"), QStringLiteral("現在日時=19"), QStringLiteral("現在時間=8"),
                    QStringLiteral("検出時刻=8"), QStringLiteral("報番号=4"), QStringLiteral("推定震度=3"),
                    QStringLiteral("検出都道府県の数=2"), QStringLiteral("検出都道府県リスト=52"),
                    QStringLiteral("メイン画像URL=23"), QStringLiteral("<半角空白>=1"), QStringLiteral("<全角空白>=1"),
                    QStringLiteral("<カンマ>=1"), QStringLiteral("<改行>=1")});
}

qint64 EstimateTweetLength(const QStringList& items, const TItemValueList& countBase)
{
    qint64 sum = 0;
    for (const QString& item : items) {
        // Literals count without their brackets, other items by the table, and a table value that
        // is no integer counts as 0. With MakeCountBase, the items 現在時間, [現在] and <改行> give 8 + 2
        // + 1 = 11.
        if (IsLiteral(item))
            sum += LiteralText(item).size();
        else
            sum += ParseInteger(countBase.Value(item)).value_or(0);
    }
    return sum;
}

QString TweetLengthLabel(qint64 estimate)
{
    // The 140 is plain text in the label; nothing here compares the estimate with it.
    return QStringLiteral("文字数: ") + QString::number(estimate) + QStringLiteral(" /140");
}

std::optional<QString> CountTweetChar(const QStringList& items, const TItemValueList& countBase)
{
    // This and CountTweetChar2 differ only in the place named in the log, so the caller has to
    // pass the table that belongs to its template.
    return LabelOrLog(items, countBase, QStringLiteral("TOptionsForm.CountTweetChar"));
}

std::optional<QString> CountTweetChar2(const QStringList& items, const TItemValueList& countBaseKMM)
{
    return LabelOrLog(items, countBaseKMM, QStringLiteral("TOptionsForm.CountTweetChar2"));
}

} // namespace tremlark
