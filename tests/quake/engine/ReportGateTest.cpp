/*
 * Checks which earthquake reports are let through when several sources bring the same ones, by
 * offering them to a gate and comparing each verdict. The gate carries state from one offer to the
 * next, so the order of offers decides the results. Its memory is bounded by earthquakes and can
 * be refilled from the journal after a restart, which the last test follows from the written entry
 * to the verdict. Record lines are also parsed into the key that identifies a report.
 */
#include "quake/engine/ReportGate.h"
#include "quake/engine/RecordJournal.h"

#include "QStringPrinting.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <vector>

namespace tremlark {
namespace {

using TVerdict = TReportGate::TVerdict;

// The kind defaults to "0", an ordinary report; the steps below pass "3" for a cancellation. The
// trailing 0 is the time, which these verdicts do not depend on.
TReportSeen Report(const QString& source, const QString& quake, int serial, const QString& kind = QStringLiteral("0"))
{
    return {quake, serial, kind, source, 0};
}

const QString Dmdata = QStringLiteral("DMDATA");
const QString Quake = QStringLiteral("20240101161010");

TEST(ReportGateTest, EachReportOnceAndFromAFeedOnlyWhatIsNewer)
{
    struct TStep
    {
        TReportSeen Offered;
        TVerdict Expected;
    };
    // Each row relies on those before it: a feed's serial 3 is Older only because serial 4 was
    // taken just above.
    const std::vector<TStep> steps = {
        {Report(Dmdata, Quake, 1), TVerdict::Take},
        {Report(ReceiverSource, Quake, 1), TVerdict::Duplicate}, // both brought it: once
        {Report(Dmdata, Quake, 1), TVerdict::Duplicate},
        {Report(ReceiverSource, Quake, 2), TVerdict::Take},
        {Report(Dmdata, Quake, 2), TVerdict::Duplicate},
        {Report(Dmdata, Quake, 4), TVerdict::Take},
        {Report(Dmdata, Quake, 3), TVerdict::Older},                     // out of order: too late to read
        {Report(ReceiverSource, Quake, 3), TVerdict::Take},              // the receiver's road stays as it was
        {Report(ReceiverSource, Quake, 3), TVerdict::Take},              // its own repeats too
        {Report(Dmdata, Quake, 4, QStringLiteral("3")), TVerdict::Take}, // a cancellation of the latest
        {Report(Dmdata, Quake, 4, QStringLiteral("3")), TVerdict::Duplicate},
        {Report(Dmdata, Quake, 4), TVerdict::Duplicate},
        {Report(ReceiverSource, Quake, 5, QStringLiteral("4")), TVerdict::Take},
        {Report(Dmdata, Quake, 5), TVerdict::Older},                           // the same serial, not a cancellation
        {Report(Dmdata, QStringLiteral("20240101161133"), 1), TVerdict::Take}, // another earthquake
    };
    TReportGate gate;
    for (std::size_t i = 0; i < steps.size(); ++i)
        EXPECT_EQ(gate.Offer(steps[i].Offered), steps[i].Expected) << "step " << i;
}

TEST(ReportGateTest, TheOldestEarthquakesAreForgottenWhole)
{
    TReportGate gate;
    // The bound is inclusive, so one earthquake more than the limit is offered, with three reports
    // each, and "0" has to go.
    for (int quake = 0; quake <= TReportGate::MostEarthquakes; ++quake)
        for (int serial = 1; serial <= 3; ++serial)
            ASSERT_EQ(gate.Offer(Report(Dmdata, QString::number(quake), serial)), TVerdict::Take);
    EXPECT_EQ(gate.Remembered().size(), 3 * TReportGate::MostEarthquakes);
    // Asked before "0" is offered again, because taking that one adds an earthquake to a gate
    // already full.
    EXPECT_EQ(gate.Offer(Report(Dmdata, QStringLiteral("1"), 3)), TVerdict::Duplicate);
    EXPECT_EQ(gate.Offer(Report(Dmdata, QStringLiteral("0"), 1)), TVerdict::Take);
}

TEST(ReportGateTest, RecordLinesGiveTheirKey)
{
    TReportSeen key;
    ASSERT_TRUE(ReadReportKey(QStringLiteral("3,20240101161010,7,1,20240101161030"), key));
    EXPECT_EQ(key.Kind, QStringLiteral("3"));
    EXPECT_EQ(key.EarthquakeId, Quake);
    EXPECT_EQ(key.Serial, 7);
    // Refused here: kinds 5 and 9, an empty line, missing fields, an empty earthquake id and a
    // serial that is no number.
    for (const char* other : {"5,20240101161010,1", "", "0", "0,,1", "0,20240101161010,x", "9,1,1"})
        EXPECT_FALSE(ReadReportKey(QString::fromUtf8(other), key)) << other;
}

TEST(ReportGateTest, WhatWasTakenOutlivesARestartAndTheJournalsRewrite)
{
    testsupport::TempFolder folder;
    const QString path = QString::fromStdString((folder.Path() / "TremlarkJournal.jsonl").string());
    {
        TRecordJournal journal;
        journal.Open(path);
        const qint64 id = journal.Taken(QStringLiteral("0,20240101161010,1"), 1000, 0, {});
        // The report's key is journalled apart from its record, so it can outlast the record
        // forgotten below.
        journal.Seen({Quake, 1, QStringLiteral("0"), Dmdata, 1000});
        journal.Sync();
        journal.Forget(id); // nothing open: the journal is rewritten
        EXPECT_EQ(journal.ListRead().Position, 0) << "a feed's record moved the receiver's mark";
    }
    TRecordJournal journal;
    EXPECT_TRUE(journal.Open(path).isEmpty());
    TReportGate gate;
    // Must come before the first offer: an empty gate would take serial 1 again. A different feed
    // then meets Duplicate, since what was seen counts across sources.
    gate.Restore(journal.SeenReports());
    EXPECT_EQ(gate.Offer(Report(QStringLiteral("P2P"), Quake, 1)), TVerdict::Duplicate);
    EXPECT_EQ(gate.Offer(Report(QStringLiteral("P2P"), Quake, 2)), TVerdict::Take);
}

} // namespace
} // namespace tremlark
