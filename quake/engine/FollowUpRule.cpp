/*
 * Reduces an earthquake report to a few comparable facts and judges how far it departs from the
 * last report. The maximum intensity is brought to one spelling when the facts are read, so the
 * comparison can be plain inequality of texts; the magnitude alone is compared as a number. The
 * verdict is two flags, and an essential change is always a significant one too.
 */
#include "quake/engine/FollowUpRule.h"

#include "quake/NumberText.h"

#include <cmath>
#include <cstdlib>

namespace tremlark {
namespace {

// Apart by half a magnitude or more; texts that are no numbers differ when they differ.
bool MagnitudeMoved(const QString& before, const QString& now)
{
    const std::optional<double> a = ParseDecimal(before), b = ParseDecimal(now);
    if (!a || !b)
        return before.trimmed() != now.trimmed();
    // In tenths, as the reports give it: 5.6 - 5.1 is a hair under 0.5 in binary.
    return std::abs(std::lround(*a * 10) - std::lround(*b * 10)) >= 5;
}

} // namespace

QString IntensityClass(const QString& text)
{
    QString cls = text.trimmed();
    cls.replace(u'弱', u'-').replace(u'強', u'+');
    // Without a decimal point the text is taken as a class already: "5弱" has become "5-" and goes
    // back as it is.
    if (!cls.contains(u'.'))
        return cls;
    const std::optional<double> value = ParseDecimal(cls);
    if (!value)
        return cls;
    // The classes' bounds on the instrumental intensity scale.
    static constexpr struct
    {
        double Below;
        const char16_t* Class;
    } bounds[] = {{0.5, u"0"},  {1.5, u"1"},  {2.5, u"2"},  {3.5, u"3"}, {4.5, u"4"},
                  {5.0, u"5-"}, {5.5, u"5+"}, {6.0, u"6-"}, {6.5, u"6+"}};
    // The bounds ascend and exclude their own value, so the first one above wins: 4.7 gives "5-",
    // 5.0 gives "5+", and 6.5 or more falls through to "7".
    for (const auto& [below, name] : bounds)
        if (*value < below)
            return QString::fromUtf16(name);
    return QStringLiteral("7");
}

TReportFacts TReportFacts::Of(const TItemValueList& list)
{
    const QString kind = list.Value(QStringLiteral("ToolType"));
    TReportFacts facts;
    facts.QuakeId = list.Value(QStringLiteral("地震 ID"));
    facts.Serial = list.Value(QStringLiteral("報番号"));
    facts.Drill = kind == u"1" || kind == u"2";
    facts.Cancel = kind == u"3";
    facts.Final = !list.Value(QStringLiteral("最終報")).isEmpty();
    facts.LocalWarning = list.Value(QStringLiteral("現在地の警報"));
    facts.WarnedAreas = list.Value(QStringLiteral("警報地域の数"));
    facts.MaxIntensity = IntensityClass(list.Value(QStringLiteral("最大震度")));
    facts.Epicentre = list.Value(QStringLiteral("震央地名"));
    facts.Magnitude = list.Value(QStringLiteral("マグニチュード"));
    return facts;
}

TReportChange CompareReport(const TReportFacts* last, const TReportFacts& report)
{
    const bool warning = last && (report.LocalWarning != last->LocalWarning || report.WarnedAreas != last->WarnedAreas);
    // A cancellation repeated after a cancellation does not count again.
    const bool cancel = report.Cancel && !(last && last->Cancel);
    const bool essentialKind = !last || cancel || warning || report.Final;
    TReportChange change;
    change.Essential = essentialKind && !report.Drill;
    // Without a last report essentialKind is true, and the short circuit keeps the null pointer
    // from being read.
    change.Significant = essentialKind || report.MaxIntensity != last->MaxIntensity ||
                         report.Epicentre != last->Epicentre || MagnitudeMoved(last->Magnitude, report.Magnitude);
    return change;
}

} // namespace tremlark
