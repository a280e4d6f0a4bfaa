#include "quake/KmmComposer.h"

#include "quake/MapImagePath.h"
#include "quake/NumberText.h"
#include "quake/TremlarkCommonUnit.h"
#include "quake/TweetTemplate.h"

#include <exception>

namespace tremlark {
namespace {

const QString MakeKMMListPlace = QStringLiteral("TOptionsForm.MakeKMMList");

QString GalText(QStringView digits)
{
    const std::optional<double> gal = ParseDecimal(digits.toString());
    if (!gal)
        return QStringLiteral("-");
    if (*gal < 100)
        return QString::asprintf("%2.1f", *gal) + QStringLiteral("gal");
    return QString::number(RoundHalfEven(*gal), 'f', 0) + QStringLiteral("gal");
}

QString PrefectureCount(const QString& field)
{
    if (field.isEmpty())
        return QStringLiteral("0");
    if (field.startsWith(u'0'))
        return field.right(1);
    return field;
}

void FillList(const QString& record, TItemValueList& list)
{
    QString rest = record;
    list.Add(QStringLiteral("ToolType"), CutField(rest));
    const QDateTime now = Now();
    list.Add(QStringLiteral("現在日時"), now.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")));
    list.Add(QStringLiteral("現在時間"), now.toString(QStringLiteral("HH:mm:ss")));
    const QDateTime detected = StrToDateTimeEx2(CutField(rest));
    list.Add(QStringLiteral("検出時刻"),
             detected.isValid() ? detected.toString(QStringLiteral("HH:mm:ss")) : QStringLiteral("00:00:00"));
    list.Add(ReportNumberItem, QStringLiteral("第") + CutField(rest) + QStringLiteral("報"));
    list.Add(QStringLiteral("推定震度"), CutField(rest));
    list.Add(QStringLiteral("検出都道府県の数"), PrefectureCount(CutField(rest)));
    list.Add(QStringLiteral("検出都道府県リスト"), MakePrefListText(CutField(rest)));
    list.Add(MainImageItem, MapImagePath(CutField(rest), MakeKMMListPlace));
    AddSeparatorLines(list);
}

} // namespace

QString SampleKmmRecord()
{
    return QStringLiteral("5,20140417210548,1,2.5,7,220325210154250083300003220325,0001");
}

const TItemValueList& PrefList()
{
    static const TItemValueList table(
        QStringList{QStringLiteral("10=道央"),     QStringLiteral("11=道南"),     QStringLiteral("12=道北"),
                    QStringLiteral("13=道東"),     QStringLiteral("20=青森県"),   QStringLiteral("21=岩手県"),
                    QStringLiteral("22=宮城県"),   QStringLiteral("23=秋田県"),   QStringLiteral("24=山形県"),
                    QStringLiteral("25=福島県"),   QStringLiteral("30=茨城県"),   QStringLiteral("31=栃木県"),
                    QStringLiteral("32=群馬県"),   QStringLiteral("33=埼玉県"),   QStringLiteral("34=千葉県"),
                    QStringLiteral("35=東京都"),   QStringLiteral("36=神奈川県"), QStringLiteral("37=新潟県"),
                    QStringLiteral("38=富山県"),   QStringLiteral("39=石川県"),   QStringLiteral("40=福井県"),
                    QStringLiteral("41=山梨県"),   QStringLiteral("42=長野県"),   QStringLiteral("43=岐阜県"),
                    QStringLiteral("44=静岡県"),   QStringLiteral("45=愛知県"),   QStringLiteral("46=三重県"),
                    QStringLiteral("50=滋賀県"),   QStringLiteral("51=京都府"),   QStringLiteral("52=大阪府"),
                    QStringLiteral("53=兵庫県"),   QStringLiteral("54=奈良県"),   QStringLiteral("55=和歌山県"),
                    QStringLiteral("56=鳥取県"),   QStringLiteral("57=島根県"),   QStringLiteral("58=岡山県"),
                    QStringLiteral("59=広島県"),   QStringLiteral("60=徳島県"),   QStringLiteral("61=香川県"),
                    QStringLiteral("62=愛媛県"),   QStringLiteral("63=高知県"),   QStringLiteral("70=山口県"),
                    QStringLiteral("71=福岡県"),   QStringLiteral("72=佐賀県"),   QStringLiteral("73=長崎県"),
                    QStringLiteral("74=熊本県"),   QStringLiteral("75=大分県"),   QStringLiteral("76=宮崎県"),
                    QStringLiteral("77=鹿児島県"), QStringLiteral("80=沖縄県"),   QStringLiteral("91=相模湾")});
    return table;
}

QString MakePrefListText(const QString& field)
{
    QString text;
    const qsizetype groups = field.size() / 6;
    for (qsizetype i = 0; i < groups; ++i) {
        if (i == 4) {
            text += QChar(0x2026);
            break;
        }
        const QStringView group = QStringView(field).mid(i * 6, 6);
        if (i > 0)
            text += u',';
        text += PrefList().Value(group.left(2).toString()) + u' ' + GalText(group.right(4));
    }
    return text;
}

void MakeKMMList(const QString& record, TItemValueList& list)
{
    try {
        FillList(record, list);
    } catch (const std::exception& e) {
        WriteErrorLog(MakeKMMListPlace, QString::fromUtf8(e.what()));
    }
}

} // namespace tremlark
