#include "QuakeTestSupport.h"

#include "quake/engine/QuotaLedger.h"

#include <QFile>

using namespace tremlark;
using quaketest::QuakeTest;

namespace {

constexpr qint64 Now = 1709283900;

// An answer of the free tier: the app's and the user's day with `left` of 17, resetting in an hour.
wrenpost::TRateLimits FreeTier(qint64 left, qint64 reset = Now + 3600)
{
    wrenpost::TRateLimits limits;
    limits.Endpoint = {100, 90, Now + 600};
    limits.App24h = {17, left, reset};
    limits.User24h = {17, left, reset};
    return limits;
}

class QuotaLedgerTest : public QuakeTest
{
protected:
    QString LedgerFile() const { return Folder() + QStringLiteral("/TremlarkQuota.json"); }
};

TEST_F(QuotaLedgerTest, UnknownCountsNeverHoldAReport)
{
    TQuotaLedger ledger;
    ledger.Open(LedgerFile()); // no file yet
    EXPECT_EQ(ledger.Left(TQuotaWindow::App24h, Now), std::nullopt);
    EXPECT_FALSE(ledger.Judge(false, TQuotaReserve{}, Now));
    EXPECT_EQ(QuotaText(ledger, Now), QStringLiteral("unknown"));
    // An answer without any figures teaches nothing.
    ledger.Take(201, {}, true, Now);
    EXPECT_FALSE(ledger.Judge(false, TQuotaReserve{}, Now));
}

TEST_F(QuotaLedgerTest, ReserveKeepsTheLastPostsForEssentialReportsAndASpentWindowHoldsAll)
{
    using TReason = TQuotaHold::TReason;
    const struct
    {
        qint64 Left;
        TQuotaReserve Reserve;
        TReason Ordinary;  // what a follow-up meets
        TReason Essential; // what a first, warning or final report meets
    } cases[] = {
        {4, {}, TReason::None, TReason::None}, // a fifth of 17 is 3: four left is above it
        {3, {}, TReason::Reserve, TReason::None},        {1, {}, TReason::Reserve, TReason::None},
        {0, {}, TReason::Spent, TReason::Spent},         {3, {false, 0}, TReason::None, TReason::None},
        {0, {false, 0}, TReason::Spent, TReason::Spent}, {6, {true, 5}, TReason::None, TReason::None},
        {5, {true, 5}, TReason::Reserve, TReason::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Left);
        TQuotaLedger ledger;
        ledger.Take(201, FreeTier(c.Left), true, Now);
        EXPECT_EQ(ledger.Judge(false, c.Reserve, Now).Reason, c.Ordinary);
        EXPECT_EQ(ledger.Judge(true, c.Reserve, Now).Reason, c.Essential);
    }
    // The hold names the window and when it starts again; without a limit the reserve is 2.
    TQuotaLedger ledger;
    wrenpost::TRateLimits limits;
    limits.User24h = {std::nullopt, 2, Now + 50};
    ledger.Take(201, limits, true, Now);
    const TQuotaHold hold = ledger.Judge(false, TQuotaReserve{}, Now);
    EXPECT_EQ(hold.Reason, TReason::Reserve);
    EXPECT_EQ(hold.Window, TQuotaWindow::User24h);
    EXPECT_EQ(hold.Left, 2);
    EXPECT_EQ(hold.Reserve, 2);
    EXPECT_EQ(hold.Until, Now + 50);
}

TEST_F(QuotaLedgerTest, SurvivesARestartAndAPassedResetCountsAsFull)
{
    {
        TQuotaLedger ledger;
        ledger.Open(LedgerFile());
        ledger.Take(201, FreeTier(0), true, Now);
    }
    ASSERT_TRUE(QFile::exists(LedgerFile()));
    TQuotaLedger restarted;
    restarted.Open(LedgerFile());
    EXPECT_EQ(restarted.Left(TQuotaWindow::App24h, Now), 0);
    EXPECT_EQ(restarted.Judge(true, TQuotaReserve{}, Now).Reason, TQuotaHold::TReason::Spent);
    EXPECT_EQ(restarted.Judge(true, TQuotaReserve{}, Now).Until, Now + 3600);
    // An hour later the day's windows have started again.
    EXPECT_EQ(restarted.Left(TQuotaWindow::App24h, Now + 3600), 17);
    EXPECT_EQ(restarted.Left(TQuotaWindow::Endpoint, Now + 3600), 100);
    EXPECT_FALSE(restarted.Judge(false, TQuotaReserve{}, Now + 3600));
    // A post taken after the reset with no figures in its answer spends one of the new window.
    restarted.Take(201, {}, true, Now + 3600);
    EXPECT_EQ(restarted.Left(TQuotaWindow::App24h, Now + 3600), 16);
    EXPECT_EQ(restarted.ResetAt(TQuotaWindow::App24h), Now + 3600 + 24 * 3600);
}

TEST_F(QuotaLedgerTest, AFileThatIsNoLedgerCountsAsUnknownAndIsSaidOnce)
{
    QFile file(LedgerFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{\"app24h\": {\"remaining\": ");
    file.close();
    TQuotaLedger ledger;
    ledger.Open(LedgerFile());
    EXPECT_EQ(ledger.Left(TQuotaWindow::App24h, Now), std::nullopt);
    ASSERT_EQ(ErrorLogLines().size(), 1);
    EXPECT_TRUE(ErrorLogLines()[0].contains(QStringLiteral("TQuotaLedger.Open")));
    // The next answer replaces it with a sound one.
    ledger.Take(201, FreeTier(9), true, Now);
    TQuotaLedger again;
    again.Open(LedgerFile());
    EXPECT_EQ(again.Left(TQuotaWindow::User24h, Now), 9);
}

TEST_F(QuotaLedgerTest, SpentCreditsHoldEveryReportUntilTheRecheck)
{
    TQuotaLedger ledger;
    ledger.Open(LedgerFile());
    ledger.Take(402, {}, false, Now);
    const TQuotaHold hold = ledger.Judge(true, TQuotaReserve{}, Now + 1);
    EXPECT_EQ(hold.Reason, TQuotaHold::TReason::Credits);
    EXPECT_EQ(hold.Until, Now + TQuotaLedger::CreditsRecheckSeconds);
    TQuotaLedger restarted;
    restarted.Open(LedgerFile());
    EXPECT_TRUE(restarted.Judge(true, TQuotaReserve{}, Now + 1));
    EXPECT_FALSE(restarted.Judge(true, TQuotaReserve{}, Now + TQuotaLedger::CreditsRecheckSeconds));
    // A post the service took says credits came.
    ledger.Take(201, {}, true, Now + 2);
    EXPECT_FALSE(ledger.Judge(true, TQuotaReserve{}, Now + 2));
}

TEST_F(QuotaLedgerTest, TheShownLineGivesEachKnownWindowOrUnknown)
{
    TQuotaLedger ledger;
    wrenpost::TRateLimits limits;
    limits.App24h = {17, 15, Now + 3600};
    ledger.Take(201, limits, true, Now);
    const QString text = QuotaText(ledger, Now);
    EXPECT_TRUE(text.startsWith(QStringLiteral("アプリ24h 15/17 ("))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral(" リセット)"))) << text.toStdString();
    EXPECT_EQ(QuotaText(ledger, Now + 3600), QStringLiteral("アプリ24h 17/17"));
}

} // namespace
