/*
 * Checks which earthquake reports pass the conditions for sending. A condition set comes either
 * from the user's own settings or from a peer's message, and the chosen mode decides which of them
 * ActiveConditions returns and CheckSendConditions applies. Most tests load a set, feed it a
 * report list and compare the verdict; the others switch modes, edit values and confirm that the
 * own set survives. Reports come from the Report helper or, for real records, from MakeList.
 */
#include "QuakeTestSupport.h"

#include "quake/EewComposer.h"
#include "quake/SendConditions.h"

using namespace tremlark;
using quaketest::QuakeTest;

namespace {

TItemValueList Report(const QString& magnitude, const QString& intensity, const QString& warning = QStringLiteral("-"))
{
    TItemValueList list;
    list.Add(QStringLiteral("マグニチュード"), magnitude);
    list.Add(QStringLiteral("現在地の予想震度"), intensity);
    list.Add(QStringLiteral("現在地の警報"), warning);
    return list;
}

// The settings hold the enabled flag, the own set and the choice of Seismoor mode, so true and
// false here mean enabled and in own mode.
TSendConditions OwnConditions(const TPopupCondition& own)
{
    TSendConditions conditions;
    conditions.Load(TConditionSettings{true, own, false});
    return conditions;
}

class SendConditionsTest : public QuakeTest
{
};

TEST_F(SendConditionsTest, DefaultsAreSeismoorModeWithIntensityTestAtThreePointFive)
{
    // A new object and one loaded with default settings must behave alike.
    for (const bool loaded : {false, true}) {
        TSendConditions conditions;
        if (loaded)
            conditions.Load(TConditionSettings{});
        EXPECT_FALSE(conditions.Enabled());
        EXPECT_FALSE(conditions.TempLogEnabled());
        EXPECT_TRUE(conditions.SeismoorPopupCon());
        EXPECT_FALSE(conditions.GroupEnabled());
        // The set lists the warning-only flag, the magnitude and intensity positions, then their
        // two enable flags. A position counts half steps: 10 is 5.0 and 7 is 3.5.
        EXPECT_EQ(conditions.ActiveConditions(), (TPopupCondition{false, 10, 7, false, true}));
        EXPECT_EQ(PositionText(conditions.ActiveConditions().Mag), QStringLiteral("5.0"));
        EXPECT_EQ(PositionText(conditions.ActiveConditions().Shindo), QStringLiteral("3.5"));
    }
    EXPECT_EQ(PositionText(0), QStringLiteral("0.0"));
    EXPECT_EQ(PositionText(MagPositionMax), QStringLiteral("9.0"));
}

TEST_F(SendConditionsTest, ThresholdBoundariesAndTheNotANumberRule)
{
    struct Case
    {
        TPopupCondition set;
        QString magnitude;
        QString intensity;
        QString warning;
        bool passes;
    };
    const TPopupCondition magOnly{false, 10, 7, true, false};
    const TPopupCondition shindoOnly{false, 10, 7, false, true};
    const TPopupCondition neither{false, 0, 0, false, false};
    const TPopupCondition both{false, 10, 7, true, true};
    const TPopupCondition keiho{true, 0, 0, true, true};
    // A threshold is met on equality, so 5.0 passes and 4.9 fails. With both tests enabled one is
    // enough: 4.0 with 3.5 passes on intensity alone. With neither enabled nothing passes. Both
    // values must be numbers even when only one is tested, so 6.0 with a dash fails. Warning-only
    // mode skips the numbers and wants the exact warning word; a trailing space fails.
    const Case cases[] = {
        {magOnly, QStringLiteral("5.0"), QStringLiteral("1"), {}, true},
        {magOnly, QStringLiteral("5"), QStringLiteral("1"), {}, true},
        {magOnly, QStringLiteral("4.9"), QStringLiteral("9"), {}, false},
        {magOnly, QStringLiteral("6.0"), QStringLiteral("-"), {}, false},
        {magOnly, QStringLiteral("6.0"), QString(), {}, false},
        {magOnly, QStringLiteral("5,0"), QStringLiteral("1"), {}, false},
        {shindoOnly, QStringLiteral("1.0"), QStringLiteral("3.5"), {}, true},
        {shindoOnly, QStringLiteral("1.0"), QStringLiteral("3.4"), {}, false},
        {shindoOnly, QStringLiteral("-"), QStringLiteral("7"), {}, false},
        {both, QStringLiteral("4.0"), QStringLiteral("3.5"), {}, true},
        {both, QStringLiteral("5.5"), QStringLiteral("0"), {}, true},
        {both, QStringLiteral("4.0"), QStringLiteral("3.0"), {}, false},
        {neither, QStringLiteral("9.9"), QStringLiteral("7"), {}, false},
        {keiho, QStringLiteral("x"), QStringLiteral("x"), QStringLiteral("警報"), true},
        {keiho, QStringLiteral("9.9"), QStringLiteral("7"), QStringLiteral("-"), false},
        {keiho, QStringLiteral("9.9"), QStringLiteral("7"), QStringLiteral("警報 "), false},
    };
    for (const Case& c : cases) {
        const TSendConditions conditions = OwnConditions(c.set);
        EXPECT_EQ(conditions.CheckSendConditions(Report(c.magnitude, c.intensity, c.warning)), c.passes)
            << c.magnitude.toStdString() << " / " << c.intensity.toStdString() << " / " << c.warning.toStdString()
            << " mag " << c.set.MagEnabled << c.set.Mag << " shindo " << c.set.ShindoEnabled << c.set.Shindo;
    }
    // The table contains values that are no numbers, yet nothing is logged while the temp log is
    // off.
    EXPECT_TRUE(ReadAppFile(QStringLiteral("Temp.log")).isEmpty());
}

TEST_F(SendConditionsTest, WarningsOnlyFollowsTheCurrentAreaCode)
{
    const TSendConditions conditions = OwnConditions(TPopupCondition{true, 10, 7, false, true});
    // The same record and conditions give opposite results, because MakeList derives the warning
    // value from the area code in the context.
    for (const auto& [area, passes] : {std::pair{350, false}, std::pair{456, true}}) {
        TItemValueList list;
        MakeList(SampleEewRecord(), list, TComposeContext{area, DefaultGoogleMapsURL()});
        EXPECT_EQ(conditions.CheckSendConditions(list), passes) << area;
    }
}

TEST_F(SendConditionsTest, CancellationWithEmptyValuesFailsInThresholdMode)
{
    TItemValueList list;
    MakeList(QStringLiteral("3,20140413181612,8,1,20140413181702,20140413224802,20140413224902,,,,,,,,,,,,正常,,"),
             list, TComposeContext{});
    // Even thresholds of zero reject the report: the record's empty values are not numbers, so no
    // comparison is reached.
    EXPECT_FALSE(OwnConditions(TPopupCondition{false, 0, 0, true, true}).CheckSendConditions(list));
}

TEST_F(SendConditionsTest, SwitchingModesKeepsTheOwnSetAsShown)
{
    TSendConditions conditions = OwnConditions(TPopupCondition{});
    conditions.SetKeiho(true);
    conditions.SetMag(13);
    // 99 lies beyond the range and is stored as the highest position, as the edited set below
    // expects.
    conditions.SetShindo(99);
    conditions.SetMagEnabled(true);
    conditions.SetShindoEnabled(false);
    const TPopupCondition edited{true, 13, ShindoPositionMax, true, false};
    EXPECT_EQ(conditions.ActiveConditions(), edited);

    // The first number packs two positions, magnitude in the low 16 bits and intensity in the high
    // 16, here 4 and 6. In the second number 1 stands for warning-only, 2 for the magnitude test
    // and 4 for the intensity test.
    conditions.ReceiveSeismoorCondition(PeerPopupCondition(4 | (6u << 16), 4));
    EXPECT_EQ(conditions.ActiveConditions(), edited); // own mode: the tab does not follow the receiver

    conditions.ChooseSeismoorMode();
    EXPECT_FALSE(conditions.GroupEnabled());
    EXPECT_EQ(conditions.ActiveConditions(), (TPopupCondition{false, 4, 6, false, true}));
    conditions.SetMag(2); // the group is disabled: nothing is stored
    // Choosing the current mode again must not bring back the rejected edit, so the magnitude
    // stays 4.
    conditions.ChooseSeismoorMode();
    EXPECT_EQ(conditions.ActiveConditions().Mag, 4);

    conditions.ChooseSelfMode();
    EXPECT_TRUE(conditions.GroupEnabled());
    // The own set returns unchanged after the detour, though a received set was active in between.
    EXPECT_EQ(conditions.ActiveConditions(), edited);
    EXPECT_EQ(conditions.Stored().Own, edited);
    EXPECT_FALSE(conditions.Stored().UseSeismoorCondition);
    EXPECT_TRUE(conditions.Stored().ConEnabled);
}

TEST_F(SendConditionsTest, LoadingInSeismoorModeKeepsTheStoredOwnValues)
{
    TSendConditions conditions;
    // The last flag starts in Seismoor mode, yet the own set is loaded too and waits until
    // ChooseSelfMode makes it active.
    conditions.Load(TConditionSettings{false, TPopupCondition{true, 12, 7, false, true}, true});
    conditions.ReceiveSeismoorCondition(PeerPopupCondition(10 | (7u << 16), 2));
    EXPECT_EQ(conditions.ActiveConditions(), (TPopupCondition{false, 10, 7, true, false}));
    conditions.ChooseSelfMode();
    EXPECT_TRUE(conditions.ActiveConditions().Keiho);
    EXPECT_EQ(PositionText(conditions.ActiveConditions().Mag), QStringLiteral("6.0"));
    EXPECT_EQ(conditions.SelfCondition(), (TPopupCondition{true, 12, 7, false, true}));
}

TEST_F(SendConditionsTest, PeerConditionsMessage)
{
    EXPECT_EQ(PeerPopupCondition(10 | (7u << 16), 2), (TPopupCondition{false, 10, 7, true, false}));
    EXPECT_EQ(PeerPopupCondition(0, 7), (TPopupCondition{true, 0, 0, true, true}));
    // Positions beyond the arrows' ranges are kept in the set; the tab shows and checks the ends.
    TSendConditions conditions;
    // Both halves are 0xFFFF, so each position is 65535. SeismoorCondition returns that raw value,
    // while ActiveConditions limits it to the maximum.
    conditions.ReceiveSeismoorCondition(PeerPopupCondition(0xFFFFFFFFu, 0));
    EXPECT_EQ(conditions.SeismoorCondition().Mag, 0xFFFF);
    EXPECT_EQ(conditions.ActiveConditions().Mag, MagPositionMax);
    EXPECT_EQ(conditions.ActiveConditions().Shindo, ShindoPositionMax);
}

TEST_F(SendConditionsTest, NotANumberEntriesGoToTempLogWithoutLineBreak)
{
    TSendConditions conditions = OwnConditions(TPopupCondition{false, 10, 7, true, false});
    conditions.SetTempLogEnabled(true);
    // One bad value per check yields one entry: first the magnitude x, then the intensity dash,
    // which is logged although only the magnitude test is enabled.
    EXPECT_FALSE(conditions.CheckSendConditions(Report(QStringLiteral("x"), QStringLiteral("1"))));
    EXPECT_FALSE(conditions.CheckSendConditions(Report(QStringLiteral("6.0"), QStringLiteral("-"))));
    // The second timestamp follows the x directly, which shows that entries are appended without a
    // separator.
    EXPECT_EQ(QString::fromUtf8(ReadAppFile(QStringLiteral("Temp.log"))),
              QStringLiteral("2024/03/01 09:05:03-マグニチュード:x2024/03/01 09:05:03-現在地の予想震度:-"));
}

} // namespace
