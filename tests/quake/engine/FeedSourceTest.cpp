// The engine hearing a warning service beside the receiver, against the feed emulator and the
// service's emulator: training and test reports only when asked for, with their prefixes, and the
// feed's place as the user's until the receiver tells another.
#include "HostFixture.h"
#include "feedemulator/FeedEmulator.h"
#include "quake/engine/TremlarkEngine.h"
#include "quake/link/PeerMessages.h"

#include <nlohmann/json.hpp>

#include <fstream>

using namespace tremlark;

namespace {

class FeedSourceTest : public HostFixture
{
protected:
    void SetUp() override
    {
        HostFixture::SetUp();
        AuthorizeIntoAppDir(false);
        // The programs trust one file of extra authorities: both emulators' in it.
        const std::filesystem::path authorities = FTemp.Path() / "authorities.pem";
        std::ofstream(authorities) << std::ifstream(Server->CaFile()).rdbuf() << std::ifstream(FFeed.CaFile()).rdbuf();
        setenv("WRENPOST_CA_FILE", authorities.c_str(), 1);
        setenv("WRENPOST_DMDATA_API_HOST", FFeed.DmdataApiHost().c_str(), 1);
        setenv("WRENPOST_DMDATA_WS_HOSTS", FFeed.DmdataWsHosts().c_str(), 1);
        FCapture = feedemulator::LoadDmdataCapture(FEED_DATA_DIR "/dmdata_noto_series.ndjson");
        FEngine = std::make_unique<TTremlarkEngine>(nullptr, true);
        FEngine->Start();
    }
    void TearDown() override
    {
        FEngine.reset();
        unsetenv("WRENPOST_DMDATA_API_HOST");
        unsetenv("WRENPOST_DMDATA_WS_HOSTS");
        setenv("WRENPOST_CA_FILE", Server->CaFile().c_str(), 1);
        HostFixture::TearDown();
    }

    void HearDmdata(bool training)
    {
        feed::TFeedSettings settings;
        settings.Source = QStringLiteral("dmdata");
        settings.AreaCode = 390;
        settings.Training = training;
        FEngine->SetFeed(settings, QStringLiteral("dmdata-test-key"));
        ASSERT_TRUE(RunUntil([&] { return FFeed.DmdataConnections(0) == 1 && FFeed.DmdataConnections(1) == 1; }));
    }
    // The capture's telegram as a training or test report ("訓練", "試験"), or as it is.
    void Send(std::size_t index, const char* status = nullptr)
    {
        feedemulator::TDmdataTelegram telegram = FCapture.at(index);
        if (status) {
            nlohmann::json document = nlohmann::json::parse(telegram.Document);
            document["status"] = status;
            telegram.Document = document.dump();
            telegram.Id.clear(); // another body, another id
        }
        FFeed.SendDmdata(telegram);
    }
    bool TweetsReach(std::size_t count) const
    {
        return RunUntil([&] { return Server->Tweets().size() >= count; });
    }
    std::string TweetText(std::size_t index) const { return Server->Tweets().at(index).Text; }

    feedemulator::TFeedEmulator FFeed;
    std::vector<feedemulator::TDmdataTelegram> FCapture;
    std::unique_ptr<TTremlarkEngine> FEngine;
};

TEST_F(FeedSourceTest, TrainingReportsOnlyWhenAskedForAndWithTheirPrefixes)
{
    HearDmdata(false);
    Send(0, "訓練");
    Send(1); // past the training report: it was decided on by then
    ASSERT_TRUE(TweetsReach(1));
    EXPECT_NE(TweetText(0).find("第2報"), std::string::npos) << TweetText(0);
    EXPECT_EQ(Log(InfoLogFileName)
                  .filter(QStringLiteral("TTremlarkEngine.Feed:DMDATA: training or test report 1,20240101161010,1 "
                                         "not taken (Training=0)"))
                  .size(),
              1);

    HearDmdata(true);
    Send(2, "訓練");
    Send(3, "試験");
    ASSERT_TRUE(TweetsReach(3));
    EXPECT_EQ(TweetText(1).rfind("【訓練】", 0), 0u) << TweetText(1);
    EXPECT_NE(TweetText(1).find("第3報"), std::string::npos);
    EXPECT_EQ(TweetText(2).rfind("【テスト】", 0), 0u) << TweetText(2);
    EXPECT_EQ(Server->Tweets().size(), 3u);
}

TEST_F(FeedSourceTest, TheFeedsPlaceIsTheUsersUntilTheReceiverTellsAnother)
{
    HearDmdata(false);
    EXPECT_EQ(FEngine->CurrentAreaCode(), 390);
    Send(0);
    ASSERT_TRUE(TweetsReach(1));
    // 390 is warned in the report: the text says the user's place is under the warning.
    EXPECT_NE(TweetText(0).find("予想：4.5　到達　警報"), std::string::npos) << TweetText(0);
    EXPECT_EQ(FEngine->FeedStates().size(), 2) << FEngine->FeedStates().join(u'|').toStdString();

    // The receiver tells another place: the feed's next report is read for it, so that the text
    // never pairs one place's intensity with another's warning.
    FEngine->HandlePeerMessage({peer_message::AreaCode, 350, 0});
    Send(1);
    ASSERT_TRUE(TweetsReach(2));
    EXPECT_NE(TweetText(1).find("予想：　　-"), std::string::npos) << TweetText(1);
    HearDmdata(false);
    EXPECT_EQ(FEngine->CurrentAreaCode(), 350) << "the receiver's place gave way to the feed's";
}

} // namespace
