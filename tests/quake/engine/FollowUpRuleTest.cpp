/*
 * Pins down how a new earthquake report is weighed against the last one posted. Sample records
 * with chosen fields replaced are composed into item lists and reduced to facts, and pairs of
 * facts are compared for two separate verdicts, essential and significant. A table of intensity
 * notations checks the class names separately, without any record.
 */
#include "QuakeTestSupport.h"
#include "RecordField.h"

#include "quake/EewComposer.h"
#include "quake/engine/FollowUpRule.h"

using namespace tremlark;
using quaketest::QuakeTest;
using quaketest::WithField;

namespace {

class FollowUpRuleTest : public QuakeTest
{
protected:
    // The sample record as a follow-up, not final, with the given fields replaced.
    static TReportFacts Report(std::initializer_list<std::pair<int, QString>> fields)
    {
        // Field 3 is cleared first so that a case setting it to 1 is a real change to final; the
        // replacements run afterwards, each on the previous result, so they can override it and
        // combine.
        QString record = WithField(SampleEewRecord(), 3, QStringLiteral("0"));
        for (const auto& [position, value] : fields)
            record = WithField(record, position, value);
        // The user's area is fixed at 456, which the warning cases in field 17 depend on: its
        // codes run together in threes, so "123789" reads as 123 and 789 and leaves 456 out.
        TItemValueList list;
        MakeList(record, list, TComposeContext{456, QStringLiteral("https://maps.example/?q=LatLon")});
        return TReportFacts::Of(list);
    }
};

TEST_F(FollowUpRuleTest, WeighsAReportAgainstTheLastOnePosted)
{
    // The unmodified baseline has magnitude 5.1, so 5.5 stays below the 0.5 step while 5.6 and 4.6
    // reach it.
    const TReportFacts last = Report({});
    const struct
    {
        // Names the row in a failure's trace, since all rows share the same two expectations.
        const char* What;
        std::initializer_list<std::pair<int, QString>> Fields;
        bool Essential;
        bool Significant;
    } cases[] = {
        {"nothing changed but the serial", {{2, QStringLiteral("8")}}, false, false},
        {"a warning withdrawn everywhere", {{17, QString()}}, true, true},
        {"another area warned", {{17, QStringLiteral("123456789012")}}, true, true},
        {"the user's area no longer warned", {{17, QStringLiteral("123789")}}, true, true},
        {"a cancellation", {{0, QStringLiteral("3")}}, true, true},
        {"the final report", {{3, QStringLiteral("1")}}, true, true},
        {"a training report's final", {{0, QStringLiteral("1")}, {3, QStringLiteral("1")}}, false, true},
        {"maximum intensity up a class", {{13, QStringLiteral("4")}}, false, true},
        {"maximum intensity 3 written as a decimal", {{13, QStringLiteral("3.4")}}, false, false},
        {"another epicentre", {{7, QStringLiteral("宮城県沖")}}, false, true},
        {"magnitude up 0.4", {{10, QStringLiteral("5.5")}}, false, false},
        {"magnitude up 0.5", {{10, QStringLiteral("5.6")}}, false, true},
        {"magnitude down 0.5", {{10, QStringLiteral("4.6")}}, false, true},
        {"magnitude no longer a number", {{10, QStringLiteral("-")}}, false, true},
        {"predicted intensity here changed only", {{12, QStringLiteral("4.2")}}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        const TReportChange change = CompareReport(&last, Report(c.Fields));
        EXPECT_EQ(change.Essential, c.Essential);
        EXPECT_EQ(change.Significant, c.Significant);
    }
    // The first report of an earthquake matters, a drill's only as a follow-up would.
    EXPECT_TRUE(CompareReport(nullptr, last).Essential);
    // A null last report means nothing has been posted yet.
    EXPECT_TRUE(CompareReport(nullptr, Report({{0, QStringLiteral("1")}})).Significant);
    EXPECT_FALSE(CompareReport(nullptr, Report({{0, QStringLiteral("1")}})).Essential);
    // A second cancellation after a posted one changes nothing.
    const TReportFacts cancelled = Report({{0, QStringLiteral("3")}});
    // The serial differs as well, so the two cancellations are not identical records.
    EXPECT_FALSE(CompareReport(&cancelled, Report({{0, QStringLiteral("3")}, {2, QStringLiteral("9")}})).Significant);
}

TEST(IntensityClass, NamesTheClassWhateverTheNotation)
{
    // Decimals are rounded to a class, with 5 and 6 split in halves: 4.5 opens 5-, 5.49 is already
    // 5+, and 6.5 is 7. Text that names no intensity comes back as it is.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("3"), QStringLiteral("3")},    {QStringLiteral(" 5弱"), QStringLiteral("5-")},
        {QStringLiteral("6強"), QStringLiteral("6+")}, {QStringLiteral("0.4"), QStringLiteral("0")},
        {QStringLiteral("4.5"), QStringLiteral("5-")}, {QStringLiteral("5.49"), QStringLiteral("5+")},
        {QStringLiteral("6.5"), QStringLiteral("7")},  {QStringLiteral("不明"), QStringLiteral("不明")},
    };
    for (const auto& [text, cls] : cases)
        EXPECT_EQ(IntensityClass(text), cls) << text.toStdString();
}

} // namespace
