// DMDATA's feed against the feed emulator over loopback: two regions, each from its own ticket,
// telegrams taken once, drops, silence and unanswered pings recovered from, and the sockets closed.
#include "DmdataFeed.h"
#include "DmdataRest.h"
#include "FeedTestSupport.h"
#include "feedemulator/FeedEmulator.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace tremlark::feed {
namespace {

using namespace std::chrono_literals;
using feedtest::RunUntil;

constexpr char Key[] = "dmdata-test-key";

// The Noto series' first earthquake: serial 1 onwards.
const std::vector<feedemulator::TDmdataTelegram>& Series()
{
    static const std::vector<feedemulator::TDmdataTelegram> series = [] {
        std::vector<feedemulator::TDmdataTelegram> first;
        for (const auto& telegram : feedemulator::LoadDmdataCapture(FEED_DATA_DIR "/dmdata_noto_series.ndjson"))
            if (telegram.Document.find("20240101161010") != std::string::npos)
                first.push_back(telegram);
        return first;
    }();
    return series;
}

class DmdataFeedTest : public feedtest::FeedTest
{
protected:
    static constexpr std::chrono::milliseconds PingInterval{300};
    static constexpr std::chrono::milliseconds Heartbeat{600};

    // Pongs are due long after the next ping, so a late one is not taken for a missing one.
    virtual feedemulator::TFeedEmulatorSettings EmulatorSettings() const
    {
        feedemulator::TFeedEmulatorSettings settings;
        settings.DmdataKey = Key;
        settings.PingInterval = PingInterval;
        settings.PongDeadline = 2s;
        return settings;
    }

    void SetUp() override
    {
        FeedTest::SetUp();
        const feedemulator::TFeedEmulatorSettings settings = EmulatorSettings();
        FEmulator = std::make_unique<feedemulator::TFeedEmulator>(settings);
        setenv("WRENPOST_CA_FILE", FEmulator->CaFile().c_str(), 1);
        ASSERT_GE(Series().size(), 8u);
    }

    void TearDown() override
    {
        FFeed.reset();
        // Whatever happened, neither the key nor a ticket reached a log.
        for (const QString& line : FLog.Info() + FLog.Errors()) {
            EXPECT_FALSE(line.contains(QLatin1String(Key))) << line.toStdString();
            EXPECT_FALSE(line.contains(QStringLiteral("ticket"), Qt::CaseInsensitive)) << line.toStdString();
        }
        FEmulator.reset();
        unsetenv("WRENPOST_CA_FILE");
        FeedTest::TearDown();
    }

    TFeedOptions Options() const
    {
        TFeedOptions options;
        options.DmdataApiHost = QString::fromStdString(FEmulator->DmdataApiHost());
        options.DmdataWsHosts = QString::fromStdString(FEmulator->DmdataWsHosts()).split(u',');
        options.DmdataHeartbeat = Heartbeat;
        options.BackoffRandom = [] { return 0.0; };
        return options;
    }

    TDmdataFeed& StartFeed(const QString& key = QLatin1String(Key))
    {
        TFeedSettings settings;
        settings.Source = QStringLiteral("dmdata");
        settings.AreaCode = 390;
        FFeed = std::make_unique<TDmdataFeed>(settings, key, Options());
        QObject::connect(FFeed.get(), &TFeed::ReportArrived,
                         [this](const TFeedReport& report) { FReports.push_back(report); });
        FFeed->Start();
        return *FFeed;
    }

    bool BothConnected() const
    {
        return FEmulator->DmdataConnections(0) == 1 && FEmulator->DmdataConnections(1) == 1 &&
               FFeed->ConnectionStates() ==
                   QStringList({QStringLiteral("DMDATA tokyo: connected"), QStringLiteral("DMDATA osaka: connected")});
    }

    bool Arrived(std::size_t count) const
    {
        return RunUntil([&] { return FReports.size() >= count; });
    }

    std::vector<int> Serials() const
    {
        std::vector<int> serials;
        for (const TFeedReport& report : FReports)
            serials.push_back(report.Serial);
        return serials;
    }

    std::unique_ptr<feedemulator::TFeedEmulator> FEmulator;
    std::unique_ptr<TDmdataFeed> FFeed;
    std::vector<TFeedReport> FReports;
};

TEST_F(DmdataFeedTest, StartClosesTheEarlierRunsSocketAndOpensOnePerRegionFromItsOwnTicket)
{
    // An earlier run's socket of the same name, and another program's that must stay.
    const TDmdataRest rest(QString::fromStdString(FEmulator->DmdataApiHost()), QLatin1String(Key), 5s, nullptr);
    ASSERT_TRUE(rest.StartSocket({QStringLiteral("eew.forecast"), false, QStringLiteral("Tremlark")}).Ok());
    ASSERT_TRUE(rest.StartSocket({QStringLiteral("eew.forecast"), false, QStringLiteral("Other")}).Ok());
    ASSERT_EQ(FEmulator->OpenDmdataSockets(), 2);

    StartFeed();
    ASSERT_TRUE(RunUntil([&] { return BothConnected(); })) << FLog.All().toStdString();
    EXPECT_EQ(FEmulator->OpenDmdataSockets(), 3);
    std::vector<std::string> names = FEmulator->DmdataSocketAppNames();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Other", "Tremlark", "Tremlark"}));
    EXPECT_EQ(FLog.Count(false, QStringLiteral("TDmdataFeed.Socket"), QStringLiteral("closed 1 socket(s)")), 1)
        << FLog.All().toStdString();
    EXPECT_EQ(FLog.Count(false, QStringLiteral("TDmdataFeed.Connect"), QStringLiteral("tokyo: connected")), 1);
    EXPECT_EQ(FLog.Count(false, QStringLiteral("TDmdataFeed.Connect"), QStringLiteral("osaka: connected")), 1);

    FFeed->Stop();
    EXPECT_TRUE(RunUntil([&] {
        return FEmulator->OpenDmdataSockets() == 1 && FEmulator->DmdataConnections(0) == 0 &&
               FEmulator->DmdataConnections(1) == 0;
    }));
    EXPECT_EQ(FEmulator->DmdataSocketAppNames(), std::vector<std::string>{"Other"});
    EXPECT_EQ(FFeed->ConnectionStates(),
              QStringList({QStringLiteral("DMDATA tokyo: stopped"), QStringLiteral("DMDATA osaka: stopped")}));
    EXPECT_TRUE(FLog.Errors().isEmpty()) << FLog.All().toStdString();
}

TEST_F(DmdataFeedTest, EachTelegramOnceThroughADropOfOneRegionAndEverySocketClosedAtStop)
{
    const auto& series = Series();
    StartFeed();
    ASSERT_TRUE(RunUntil([&] { return BothConnected(); })) << FLog.All().toStdString();

    // Both connections bring each telegram.
    FEmulator->SendDmdata(series[0]);
    FEmulator->SendDmdata(series[1]);
    ASSERT_TRUE(Arrived(2));

    // Tokyo drops mid-series; Osaka carries on and Tokyo comes back from a new ticket.
    FEmulator->DropDmdata(0);
    FEmulator->SendDmdata(series[2]);
    FEmulator->SendDmdata(series[3]);
    ASSERT_TRUE(Arrived(4)) << FLog.All().toStdString();
    ASSERT_TRUE(RunUntil([&] {
        return BothConnected() &&
               FLog.Count(false, QStringLiteral("TDmdataFeed.Connect"), QStringLiteral("tokyo: connected again")) == 1;
    })) << FLog.All().toStdString();
    FEmulator->SendDmdata(series[4]);
    FEmulator->SendDmdata(series[5]);
    // A telegram on each connection alone comes after any copy that connection still had to bring.
    FEmulator->SendDmdata(series[6], 0);
    ASSERT_TRUE(Arrived(7));
    FEmulator->SendDmdata(series[7], 1);
    ASSERT_TRUE(Arrived(8));

    EXPECT_EQ(Serials(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
    for (std::size_t i = 0; i < FReports.size(); ++i) {
        EXPECT_EQ(FReports[i].Source, QStringLiteral("DMDATA"));
        EXPECT_EQ(FReports[i].TelegramId, QString::fromStdString(series[i].Id));
        EXPECT_EQ(FReports[i].EarthquakeId, QStringLiteral("20240101161010"));
    }
    EXPECT_EQ(FLog.Count(false, QStringLiteral("TDmdataFeed.Drop"), QStringLiteral("tokyo: dropped")), 1)
        << FLog.All().toStdString();
    EXPECT_EQ(FLog.Count(false, QStringLiteral("TDmdataFeed.Drop")), 1);

    // Three tickets made this run, the dropped one's closed when Tokyo came back; none left open.
    FFeed->Stop();
    EXPECT_TRUE(RunUntil([&] { return FEmulator->OpenDmdataSockets() == 0; })) << FEmulator->OpenDmdataSockets();
    EXPECT_TRUE(FLog.Errors().isEmpty()) << FLog.All().toStdString();
}

// A pong due before the next ping: one left unanswered ends its connection.
class DmdataPongTest : public DmdataFeedTest
{
protected:
    feedemulator::TFeedEmulatorSettings EmulatorSettings() const override
    {
        feedemulator::TFeedEmulatorSettings settings = DmdataFeedTest::EmulatorSettings();
        settings.PongDeadline = PingInterval - 50ms;
        return settings;
    }
};

TEST_F(DmdataPongTest, AnUnansweredPingIsClosedByTheServiceAndTheRegionComesBackAtOnce)
{
    TDmdataFeed& feed = StartFeed();
    ASSERT_TRUE(RunUntil([&] { return BothConnected(); })) << FLog.All().toStdString();
    QStringList states;
    const QObject watching; // ends the watch with the test's body, before the feed goes
    QObject::connect(&feed, &TFeed::StatesChanged, &watching, [&] { states << feed.ConnectionStates().join(u'|'); });

    FEmulator->IgnorePongs(1);
    ASSERT_TRUE(RunUntil([&] { return FLog.Count(false, QStringLiteral("TDmdataFeed.Drop")) == 1; }))
        << FLog.All().toStdString();
    ASSERT_TRUE(RunUntil([&] {
        return BothConnected() &&
               FLog.Count(false, QStringLiteral("TDmdataFeed.Connect"), QStringLiteral("connected again")) == 1;
    })) << FLog.All().toStdString();
    // The first try after a drop goes at once: no pause was ever shown, and no try failed.
    EXPECT_TRUE(states.filter(QStringLiteral("reconnecting in")).isEmpty()) << states.join(u'\n').toStdString();
    EXPECT_EQ(FLog.Count(false, QStringLiteral("TDmdataFeed.Retry")), 0) << FLog.All().toStdString();

    // Both still bring telegrams; one line for the drop, one for the return, nothing else.
    FEmulator->SendDmdata(Series()[0], 0);
    ASSERT_TRUE(Arrived(1));
    FEmulator->SendDmdata(Series()[1], 1);
    ASSERT_TRUE(Arrived(2));
    EXPECT_EQ(FLog.Count(false, QStringLiteral("TDmdataFeed.Drop")), 1) << FLog.All().toStdString();
    EXPECT_EQ(FLog.Count(false, QStringLiteral("TDmdataFeed.Connect")), 3) << FLog.All().toStdString();
    EXPECT_EQ(FLog.Count(false, QStringLiteral("TDmdataFeed.Retry")), 0) << FLog.All().toStdString();
}

TEST_F(DmdataFeedTest, AConnectionThatHeldIsTriedAgainAtOnceAfterEachDrop)
{
    StartFeed();
    ASSERT_TRUE(RunUntil([&] { return BothConnected(); })) << FLog.All().toStdString();
    for (int drop = 1; drop <= 2; ++drop) {
        // A telegram shows the connection works; without it the second return would wait 0.5 s.
        FEmulator->SendDmdata(Series()[drop - 1], 0);
        ASSERT_TRUE(Arrived(drop));
        FEmulator->DropDmdata(0);
        ASSERT_TRUE(RunUntil([&] {
            return BothConnected() && FLog.Count(false, QStringLiteral("TDmdataFeed.Connect"),
                                                 QStringLiteral("tokyo: connected again")) == drop;
        })) << FLog.All().toStdString();
    }
    EXPECT_EQ(FLog.Count(false, QStringLiteral("TDmdataFeed.Drop"), QStringLiteral("trying again at once")), 2)
        << FLog.All().toStdString();
    EXPECT_EQ(FLog.Count(false, QStringLiteral("TDmdataFeed.Drop")), 2);
}

TEST_F(DmdataFeedTest, SilencePastTwiceTheHeartbeatCountsAsADrop)
{
    StartFeed();
    ASSERT_TRUE(RunUntil([&] { return BothConnected(); })) << FLog.All().toStdString();

    QElapsedTimer silent;
    silent.start();
    FEmulator->SetPinging(false);
    ASSERT_TRUE(RunUntil([&] {
        return FLog.Count(false, QStringLiteral("TDmdataFeed.Drop"), QStringLiteral("nothing heard for 1.2 s")) == 2;
    })) << FLog.All().toStdString();
    // The last ping may have come a ping interval before the silence began (less what the clocks
    // round away).
    EXPECT_GE(silent.elapsed(), (2 * Heartbeat - PingInterval).count() - 20);
    FEmulator->SetPinging(true);
    ASSERT_TRUE(RunUntil([&] {
        return BothConnected() &&
               FLog.Count(false, QStringLiteral("TDmdataFeed.Connect"), QStringLiteral("connected again")) >= 2;
    })) << FLog.All().toStdString();
    FEmulator->SendDmdata(Series()[0]);
    EXPECT_TRUE(Arrived(1));
}

TEST_F(DmdataFeedTest, AnUnreadableAndAnOversizedFrameEachLeaveOneErrorLineAndTheNextTelegramArrives)
{
    StartFeed();
    ASSERT_TRUE(RunUntil([&] { return BothConnected(); })) << FLog.All().toStdString();

    // Unreadable: the connection goes on.
    FEmulator->SendDmdataRaw("{not json", 0);
    FEmulator->SendDmdata(Series()[0], 0);
    ASSERT_TRUE(Arrived(1)) << FLog.All().toStdString();
    EXPECT_EQ(FLog.Errors().size(), 1) << FLog.All().toStdString();
    EXPECT_EQ(FLog.Count(true, QStringLiteral("TDmdataFeed.Frame"), QStringLiteral("tokyo: ")), 1)
        << FLog.All().toStdString();
    EXPECT_EQ(FLog.Count(false, QStringLiteral("TDmdataFeed.Drop")), 0);

    // Oversized: refused with one line, and the connection goes on, so that the telegram right
    // after it is not lost to a reconnect.
    FEmulator->SendDmdataRaw(std::string(TFeedConnection::MaxMessageBytes + 1024, 'x'), 0);
    FEmulator->SendDmdata(Series()[1], 0);
    ASSERT_TRUE(Arrived(2)) << FLog.All().toStdString();
    EXPECT_EQ(FLog.Count(true, QStringLiteral("TDmdataFeed.Message"), QStringLiteral("tokyo: a message over 16 MiB")),
              1)
        << FLog.All().toStdString();
    EXPECT_EQ(FLog.Errors().size(), 2) << FLog.All().toStdString();
    EXPECT_EQ(FLog.Count(false, QStringLiteral("TDmdataFeed.Drop")), 0) << FLog.All().toStdString();
    EXPECT_EQ(Serials(), (std::vector<int>{1, 2}));
}

TEST_F(DmdataFeedTest, ARefusedKeyIsSaidOnceAndTriedAgainOnlyAfterGrowingPauses)
{
    QStringList states;
    const QObject watching; // ends the watch with the test's body, before the feed goes
    TDmdataFeed& feed = StartFeed(QStringLiteral("wrong-key"));
    QObject::connect(&feed, &TFeed::StatesChanged, &watching, [&] { states << feed.ConnectionStates().first(); });

    QElapsedTimer tries;
    tries.start();
    // Each line comes after the pauses before it: 0, 0.5 s, 1 s.
    ASSERT_TRUE(RunUntil([&] {
        return FLog.Count(false, QStringLiteral("TDmdataFeed.Retry"), QStringLiteral("tokyo: no connection")) >= 4;
    })) << FLog.All().toStdString();
    EXPECT_GE(tries.elapsed(), 1500 - 20); // less what the clocks round away
    EXPECT_EQ(FLog.Errors().size(), 1) << FLog.All().toStdString();
    EXPECT_EQ(FLog.Count(true, QStringLiteral("TDmdataFeed.Socket"), QStringLiteral("DMDATA refused the API key")), 1)
        << FLog.All().toStdString();
    EXPECT_FALSE(FLog.All().contains(QStringLiteral("wrong-key")));
    EXPECT_EQ(FEmulator->OpenDmdataSockets(), 0);
    EXPECT_TRUE(states.contains(QStringLiteral("DMDATA tokyo: connecting"))) << states.join(u'|').toStdString();
    EXPECT_TRUE(states.contains(QStringLiteral("DMDATA tokyo: reconnecting in 1 s")))
        << states.join(u'|').toStdString();
}

} // namespace
} // namespace tremlark::feed
