// P2P's feed against the feed emulator over loopback: pushed warnings taken once, what a drop
// missed taken from the history while still fresh, and the history's rate limit respected.
#include "P2pquakeFeed.h"
#include "FeedTestSupport.h"
#include "feedemulator/FeedEmulator.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <cstdlib>
#include <string>
#include <vector>

namespace tremlark::feed {
namespace {

using feedtest::RunUntil;

// A code 556 object after the documented example; time is P2P's "yyyy/MM/dd HH:mm:ss.zzz" in
// Japan time, the tests' clock standing at 2024/03/01 09:05:03.
std::string Warning(const QString& id, int serial, const QString& time)
{
    return QStringLiteral(R"({"id":"%1","code":556,"time":"%2","test":false,"cancelled":false,)"
                          R"("earthquake":{"originTime":"2024/03/01 09:04:00","arrivalTime":"2024/03/01 09:04:10",)"
                          R"("condition":"","hypocenter":{"name":"宗谷地方北部","reduceName":"北海道道北",)"
                          R"("latitude":44.9,"longitude":142.1,"depth":10.0,"magnitude":5.5}},)"
                          R"("issue":{"time":"2024/03/01 09:04:24","eventId":"20240301090402","serial":"%3"},)"
                          R"("areas":[{"pref":"北海道道北","name":"上川地方北部","scaleFrom":45.0,"scaleTo":45.0,)"
                          R"("kindCode":"11","arrivalTime":null}]})")
        .arg(id, time)
        .arg(serial)
        .toStdString();
}

const QString Fresh = QStringLiteral("2024/03/01 09:04:30.120");
const QString Stale = QStringLiteral("2024/03/01 08:54:00.000"); // eleven minutes before the clock

class P2pquakeFeedTest : public feedtest::FeedTest
{
protected:
    void SetUp() override
    {
        FeedTest::SetUp();
        FEmulator = std::make_unique<feedemulator::TFeedEmulator>();
        setenv("WRENPOST_CA_FILE", FEmulator->CaFile().c_str(), 1);
    }

    void TearDown() override
    {
        FFeed.reset();
        FEmulator.reset();
        unsetenv("WRENPOST_CA_FILE");
        FeedTest::TearDown();
    }

    TP2pquakeFeed& StartFeed()
    {
        TFeedOptions options;
        options.P2pquakeHost = QString::fromStdString(FEmulator->P2pquakeHost());
        options.BackoffRandom = [] { return 0.0; };
        TFeedSettings settings;
        settings.Source = QStringLiteral("p2pquake");
        FFeed = std::make_unique<TP2pquakeFeed>(settings, 10, options);
        QObject::connect(FFeed.get(), &TFeed::ReportArrived,
                         [this](const TFeedReport& report) { FReports.push_back(report); });
        FFeed->Start();
        return *FFeed;
    }

    // The history's answers after connects, each one line.
    int HistoryLines() const
    {
        return FLog.Count(false, QStringLiteral("TP2pquakeFeed.History"), QStringLiteral(" taken"));
    }

    bool Connected(int historyLines) const
    {
        return RunUntil([&] {
            return FEmulator->P2pquakeConnections() == 1 && HistoryLines() == historyLines &&
                   FFeed->ConnectionStates() == QStringList{QStringLiteral("P2P: connected")};
        });
    }

    bool Arrived(std::size_t count) const
    {
        return RunUntil([&] { return FReports.size() >= count; });
    }

    QStringList TelegramIds() const
    {
        QStringList ids;
        for (const TFeedReport& report : FReports)
            ids << report.TelegramId;
        return ids;
    }

    std::unique_ptr<feedemulator::TFeedEmulator> FEmulator;
    std::unique_ptr<TP2pquakeFeed> FFeed;
    std::vector<TFeedReport> FReports;
};

TEST_F(P2pquakeFeedTest, APushedWarningArrivesOnceAndNothingElseGivesAReport)
{
    StartFeed();
    ASSERT_TRUE(Connected(1)) << FLog.All().toStdString();

    FEmulator->SendP2pquake(Warning(QStringLiteral("a1"), 1, Fresh));
    FEmulator->SendP2pquake(Warning(QStringLiteral("a1"), 1, Fresh)); // the service may send one twice
    FEmulator->SendP2pquake(R"({"id":"q1","code":551,"time":"2024/03/01 09:04:40.000","issue":{}})");
    FEmulator->SendP2pquake("{not json");
    FEmulator->SendP2pquake(Warning(QStringLiteral("a2"), 2, Fresh));
    // One connection keeps its order: a copy of a1 would have come before a2.
    ASSERT_TRUE(Arrived(2)) << FLog.All().toStdString();

    EXPECT_EQ(TelegramIds(), QStringList({QStringLiteral("a1"), QStringLiteral("a2")}));
    EXPECT_EQ(FReports[0].Serial, 1);
    EXPECT_EQ(FReports[1].Serial, 2);
    EXPECT_EQ(FReports[1].Source, QStringLiteral("P2P"));
    EXPECT_EQ(FReports[1].EarthquakeId, QStringLiteral("20240301090402"));
    EXPECT_EQ(FLog.Errors().size(), 1) << FLog.All().toStdString();
    EXPECT_EQ(FLog.Count(true, QStringLiteral("TP2pquakeFeed.Message")), 1) << FLog.All().toStdString();
    EXPECT_EQ(FLog.Count(false, QStringLiteral("TP2pquakeFeed.Drop")), 0);
}

TEST_F(P2pquakeFeedTest, WhatADropMissedIsTakenOnceFromTheHistoryWhileFresh)
{
    StartFeed();
    ASSERT_TRUE(Connected(1)) << FLog.All().toStdString();
    EXPECT_EQ(
        FLog.Count(false, QStringLiteral("TP2pquakeFeed.History"), QStringLiteral("history: 0 missed reports taken")),
        1);
    FEmulator->SendP2pquake(Warning(QStringLiteral("a1"), 1, Fresh));
    ASSERT_TRUE(Arrived(1));

    // Down: two warnings go to the history only, one of them too old to be worth posting.
    FEmulator->DropP2pquake();
    FEmulator->AddP2pquakeHistory(Warning(QStringLiteral("a0"), 1, Stale));
    FEmulator->AddP2pquakeHistory(Warning(QStringLiteral("a2"), 2, Fresh));
    ASSERT_TRUE(Connected(2)) << FLog.All().toStdString();

    // a1 is in the history too, and was taken before.
    EXPECT_EQ(TelegramIds(), QStringList({QStringLiteral("a1"), QStringLiteral("a2")}));
    EXPECT_EQ(FLog.Count(false, QStringLiteral("TP2pquakeFeed.History"),
                         QStringLiteral("history: 1 missed report taken, 1 older than 10 min left")),
              1)
        << FLog.All().toStdString();
    EXPECT_EQ(FLog.Count(false, QStringLiteral("TP2pquakeFeed.Drop"), QStringLiteral("p2pquake: dropped")), 1);
    EXPECT_EQ(FLog.Count(false, QStringLiteral("TP2pquakeFeed.Connect"), QStringLiteral("p2pquake: connected again")),
              1);
    EXPECT_EQ(FEmulator->HistoryRequests(), 2);

    // Pushed again after the return: still once.
    FEmulator->SendP2pquake(Warning(QStringLiteral("a2"), 2, Fresh));
    FEmulator->SendP2pquake(Warning(QStringLiteral("a3"), 3, Fresh));
    ASSERT_TRUE(Arrived(3));
    EXPECT_EQ(TelegramIds(), QStringList({QStringLiteral("a1"), QStringLiteral("a2"), QStringLiteral("a3")}));
    EXPECT_TRUE(FLog.Errors().isEmpty()) << FLog.All().toStdString();
}

TEST_F(P2pquakeFeedTest, ARefusedHistoryIsAskedAgainAfterItsWaitWithoutABurst)
{
    // Missed before the run began, and still fresh: the first connect asks for it too.
    FEmulator->AddP2pquakeHistory(Warning(QStringLiteral("a1"), 1, Fresh));
    FEmulator->RefuseHistory(2);
    QElapsedTimer taken;
    taken.start();
    StartFeed();
    ASSERT_TRUE(Arrived(1)) << FLog.All().toStdString();

    // The emulator asks for a second after each refusal: two waits, not a burst (a timer may fire a
    // millisecond or two before its whole second, as the clocks round).
    EXPECT_GE(taken.elapsed(), 1900);
    EXPECT_EQ(FEmulator->HistoryRequests(), 3);
    EXPECT_EQ(FLog.Count(false, QStringLiteral("TP2pquakeFeed.History"), QStringLiteral("refused (429)")), 2)
        << FLog.All().toStdString();
    EXPECT_EQ(
        FLog.Count(false, QStringLiteral("TP2pquakeFeed.History"), QStringLiteral("history: 1 missed report taken")), 1)
        << FLog.All().toStdString();
    EXPECT_TRUE(FLog.Errors().isEmpty()) << FLog.All().toStdString();
}

TEST_F(P2pquakeFeedTest, AServiceWhoseAuthorityIsNotTrustedIsNeverHeard)
{
    unsetenv("WRENPOST_CA_FILE");
    StartFeed();
    ASSERT_TRUE(RunUntil([&] {
        return FLog.Count(false, QStringLiteral("TP2pquakeFeed.Retry"), QStringLiteral("p2pquake: no connection")) >= 2;
    })) << FLog.All().toStdString();
    EXPECT_EQ(FEmulator->P2pquakeConnections(), 0);
    EXPECT_EQ(FEmulator->HistoryRequests(), 0);
    EXPECT_EQ(FLog.Count(false, QStringLiteral("TP2pquakeFeed.Connect")), 0) << FLog.All().toStdString();
    EXPECT_EQ(FFeed->ConnectionStates(), QStringList{QStringLiteral("P2P: reconnecting in 1 s")});
}

} // namespace
} // namespace tremlark::feed
