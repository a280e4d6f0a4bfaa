#include "quake/feed/MakeFeed.h"

#include "FeedTestSupport.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tremlark::feed {
namespace {

using feedtest::FeedTest;

class MakeFeedTest : public FeedTest
{
protected:
    void TearDown() override
    {
        unsetenv("WRENPOST_P2PQUAKE_HOST");
        FeedTest::TearDown();
    }
};

TEST_F(MakeFeedTest, NoneMakesNoFeedWhateverTheEnvironmentHolds)
{
    setenv("WRENPOST_P2PQUAKE_HOST", "http://not-a-host/", 1);
    TFeedSettings settings;
    settings.Source = QStringLiteral("none");
    EXPECT_EQ(MakeFeed(settings, QString(), 10), nullptr);
}

TEST_F(MakeFeedTest, EachSourceItsFeedNamedInItsStates)
{
    TFeedSettings settings;
    settings.Source = QStringLiteral("p2pquake");
    const auto p2p = MakeFeed(settings, QString(), 10);
    ASSERT_NE(p2p, nullptr);
    EXPECT_EQ(p2p->ConnectionStates(), QStringList{QStringLiteral("P2P: stopped")});

    settings.Source = QStringLiteral("dmdata");
    const auto dmdata = MakeFeed(settings, QStringLiteral(" key \n"), 10);
    ASSERT_NE(dmdata, nullptr);
    EXPECT_EQ(dmdata->ConnectionStates(),
              QStringList({QStringLiteral("DMDATA tokyo: stopped"), QStringLiteral("DMDATA osaka: stopped")}));
}

TEST_F(MakeFeedTest, WhatCannotMakeAFeedIsRefusedWithItsReason)
{
    struct TCase
    {
        const char* Source;
        const char* Key;
        const char* Reason;
    };
    const TCase cases[] = {
        {"dmdata", "", "API key"},
        {"dmdata", "  \r\n", "API key"},
        {"kmm", "key", "Unknown feed source \"kmm\""},
        {"", "key", "Unknown feed source"},
    };
    for (const TCase& c : cases) {
        TFeedSettings settings;
        settings.Source = QString::fromLatin1(c.Source);
        try {
            MakeFeed(settings, QString::fromLatin1(c.Key), 10);
            ADD_FAILURE() << c.Source << " was made";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.Reason), std::string::npos) << e.what();
        }
    }
    TFeedSettings p2p;
    p2p.Source = QStringLiteral("p2pquake");
    setenv("WRENPOST_P2PQUAKE_HOST", "http://not-a-host/", 1);
    EXPECT_THROW(MakeFeed(p2p, QString(), 10), std::runtime_error);
}

} // namespace
} // namespace tremlark::feed
