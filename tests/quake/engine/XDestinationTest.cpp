// The posting host without a window: a client made from token files in AppDir, posting records of
// its queue to the emulator over loopback, and keeping renewed tokens.
#include "HostFixture.h"
#include "quake/Clock.h"

#include <algorithm>
#include <cstdlib>

using namespace tremlark;

namespace {

class PostingHostTest : public HostFixture
{
};

TEST_F(PostingHostTest, QueuedRecordsArePostedAndTheirResultsLogged)
{
    AuthorizeIntoAppDir(false);
    TPostingHost host(&FShown);
    host.CreateClient();
    ASSERT_NE(host.Client(), nullptr);
    EXPECT_EQ(FShown.Tokens.size(), 2);
    host.Dispatcher().Enqueue(Record(QStringLiteral("福島県沖")));
    host.Dispatcher().Enqueue(Record(QStringLiteral("茨城県沖")));
    host.StartPoller();
    ASSERT_TRUE(RunUntil([&] { return Results().size() == 2 && !wrenpost::IsPosting; }));

    const auto tweets = Server->Tweets();
    ASSERT_EQ(tweets.size(), 2u);
    EXPECT_NE(tweets[0].Text.find("福島県沖"), std::string::npos);
    EXPECT_NE(tweets[1].Text.find("茨城県沖"), std::string::npos);
    EXPECT_TRUE(Results()[0].contains(QString::fromStdString(tweets[0].Id))) << Results()[0].toStdString();
    EXPECT_EQ(Log(InfoLogFileName).filter(QStringLiteral("TOptionsForm.PostTweetResult:Posted ")).size(), 2);
    EXPECT_EQ(FShown.RateLimit, QStringLiteral("15 / 17"));
    EXPECT_TRUE(FShown.Memo.isEmpty()); // automatic results go to the information log only
    EXPECT_TRUE(Log(ErrorLogFileName).isEmpty());

    // The test post's result goes to the memo instead.
    host.PostTestTweet(QStringLiteral("a test post"), QString(), false);
    ASSERT_TRUE(RunUntil([&] { return !FShown.Memo.isEmpty() && !wrenpost::IsPosting; }));
    EXPECT_TRUE(FShown.Memo[0].contains(QStringLiteral("\"text\":\"a test post\""))) << FShown.Memo[0].toStdString();
    EXPECT_EQ(Results().size(), 2);
    EXPECT_EQ(FShown.RateLimit, QStringLiteral("14 / 17"));
}

TEST_F(PostingHostTest, ARefusedPostIsLoggedAsItsResultAndTheQueueGoesOn)
{
    AuthorizeIntoAppDir(false);
    TPostingHost host(&FShown);
    host.CreateClient();
    Server->RefuseNextPost(emulator::TPostRefusal::Duplicate);
    host.Dispatcher().Enqueue(Record(QStringLiteral("福島県沖")));
    host.Dispatcher().Enqueue(Record(QStringLiteral("茨城県沖")));
    host.DispatchSoon();
    ASSERT_TRUE(RunUntil([&] { return Results().size() == 2 && !wrenpost::IsPosting; }));

    EXPECT_TRUE(Results()[0].contains(QStringLiteral("403"))) << Results()[0].toStdString();
    // Only the second one was taken; only it says where its time went.
    ASSERT_EQ(Server->Tweets().size(), 1u);
    EXPECT_NE(Server->Tweets()[0].Text.find("茨城県沖"), std::string::npos);
    EXPECT_EQ(Log(InfoLogFileName).filter(QStringLiteral("TOptionsForm.PostTweetResult:Posted ")).size(), 1);
    EXPECT_EQ(host.Dispatcher().QueueLength(), 0);
}

TEST_F(PostingHostTest, RenewedTokensReplaceTheFileProtected)
{
    AuthorizeIntoAppDir(true);
    const std::string before = StoredTokens("v2_Tokens.json");
    {
        TPostingHost host(&FShown);
        host.CreateClient();
        host.Dispatcher().Enqueue(Record(QStringLiteral("福島県沖")));
        host.DispatchSoon();
        ASSERT_TRUE(RunUntil([&] { return Results().size() == 1 && !wrenpost::IsPosting; }));
        EXPECT_EQ(Server->Tweets().size(), 1u);
    }
    const auto renewals = Server->Requests();
    EXPECT_EQ(
        std::count_if(renewals.begin(), renewals.end(), [](const auto& r) { return r.Path == "/2/oauth2/token"; }), 1);
    const std::string after = StoredTokens("v2_Tokens.json");
    EXPECT_NE(after, before);
    EXPECT_EQ(after.find(FBearerToken), std::string::npos); // the old bearer token is gone
    EXPECT_NE(after.find("\"bearer_token\":"), std::string::npos);
    QFile raw(AppFilePath(QStringLiteral("v2_Tokens.json")));
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    EXPECT_FALSE(raw.readAll().contains("bearer_token")); // stored protected
    EXPECT_EQ(raw.permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());

    // The handlers: an empty document changes nothing, another one replaces the file.
    TPostingHost host(&FShown);
    host.CreateClient();
    host.SetJson_v2(std::string());
    EXPECT_EQ(StoredTokens("v2_Tokens.json"), after);
    host.SetJson_v2(R"({"client_id":"new"})");
    EXPECT_EQ(StoredTokens("v2_Tokens.json"), R"({"client_id":"new"})");
}

} // namespace

TEST_F(PostingHostTest, AWarningGoesOutOverTheConnectionKeptWarmUnlessThatIsTurnedOff)
{
    AuthorizeIntoAppDir(false);
    auto keepWarmRequests = [] {
        const auto requests = Server->Requests();
        return std::count_if(requests.begin(), requests.end(),
                             [](const emulator::TRecordedRequest& r) { return r.Path == "/2/openapi.json"; });
    };
    {
        TPostingHost host(&FShown);
        host.CreateClient();
        ASSERT_NE(host.Client(), nullptr);
        // Opened ahead of the first warning, and given back before it comes.
        ASSERT_TRUE(RunUntil([&] {
            const auto state = host.Client()->ConnectionPool()->State(Server->BaseUrl(), Server->CaFile());
            return keepWarmRequests() > 0 && state.Busy == 0 && !state.IdleSockets.empty();
        }));
        const int opened = Server->ConnectionsAccepted();
        host.Dispatcher().Enqueue(Record(QStringLiteral("福島県沖")));
        host.DispatchSoon();
        ASSERT_TRUE(RunUntil([&] { return Results().size() == 1 && !wrenpost::IsPosting; }));
        EXPECT_EQ(Server->Tweets().size(), 1u);
        EXPECT_EQ(Server->ConnectionsAccepted(), opened); // none opened on the warning's way
        host.Close();
    }

    Server->ClearRequests();
    TPostingHost host(&FShown);
    host.SetKeepWarm(false);
    host.CreateClient();
    host.Dispatcher().Enqueue(Record(QStringLiteral("茨城県沖")));
    host.DispatchSoon();
    ASSERT_TRUE(RunUntil([&] { return Results().size() == 2 && !wrenpost::IsPosting; }));
    host.Close();
    EXPECT_EQ(keepWarmRequests(), 0);
    EXPECT_TRUE(Log(ErrorLogFileName).isEmpty());
}

namespace {

// Another program posting for the same account: the ledger learns of it from the 429 its spent
// windows bring, and holds back what comes after, with no attempt wasted on the refusal.
TEST_F(PostingHostTest, A429FromASpentAccountCorrectsTheLedgerAndHoldsTheReportsAfterIt)
{
    emulator::TApiSettings limits;
    limits.DailyPostLimit = 6;
    limits.UserDailyPostLimit = 6;
    Server->EnableApi(limits);
    AuthorizeIntoAppDir(false);
    TPostingHost host(&FShown);
    host.CreateClient();
    host.Dispatcher().Enqueue(Record(QStringLiteral("福島県沖")));
    host.DispatchSoon();
    ASSERT_TRUE(RunUntil([&] { return Results().size() == 1 && !wrenpost::IsPosting; }));
    EXPECT_EQ(host.Dispatcher().Ledger().Left(TQuotaWindow::App24h, Now().toSecsSinceEpoch()), 5);

    wrenpost::TWrenpost2 other(ProgramHostSettings());
    other.Set_v1_Tokens(StoredTokens("v1_Tokens.json"));
    other.Set_v2_Tokens(StoredTokens("v2_Tokens.json"));
    other.v2_RefreshedAt = wrenpost::SystemNow(); // a refresh would end the host's tokens
    int spent = 0;
    for (int i = 0; i < 5; ++i) {
        other.PostTweet("another program, post " + std::to_string(i), "", false,
                        wrenpost::MakeResultEvent([&](const std::string&, bool) { ++spent; }));
        ASSERT_TRUE(RunUntil([&] { return spent == i + 1 && !wrenpost::IsPosting; }));
    }
    ASSERT_EQ(Server->Tweets().size(), 6u);

    // Its own earthquake's first report: essential, tried once, refused.
    const QString second =
        quaketest::WithField(Record(QStringLiteral("茨城県沖")), 1, QStringLiteral("20140413190000"));
    const QString third = quaketest::WithField(Record(QStringLiteral("千葉県沖")), 1, QStringLiteral("20140413200000"));
    Server->ClearRequests();
    host.Dispatcher().Enqueue(second);
    host.Dispatcher().Enqueue(third);
    host.DispatchSoon();
    ASSERT_TRUE(RunUntil(
        [&] { return Log(InfoLogFileName).filter(QStringLiteral("Held back")).size() == 1 && !wrenpost::IsPosting; }));
    const auto requests = Server->Requests();
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                            [](const emulator::TRecordedRequest& r) { return r.Path == "/2/tweets"; }),
              1)
        << "the refused post was sent again";
    EXPECT_TRUE(Results().last().contains(QStringLiteral("Too Many Requests"))) << Results().last().toStdString();
    EXPECT_EQ(host.Dispatcher().Ledger().Left(TQuotaWindow::App24h, Now().toSecsSinceEpoch()), 0);
    EXPECT_TRUE(Log(InfoLogFileName)
                    .filter(QStringLiteral("Held back"))[0]
                    .startsWith(QStringLiteral("TOptionsForm.PostTweet:Held back earthquake 20140413200000 第7報: "
                                               "nothing left in the ")));
    EXPECT_TRUE(FShown.Quota.contains(QStringLiteral("アプリ24h 0/6"))) << FShown.Quota.toStdString();
    EXPECT_EQ(Server->Tweets().size(), 6u);
}

TEST_F(PostingHostTest, SpentCreditsSayItOnceAndHoldTheReportsAfterThem)
{
    AuthorizeIntoAppDir(false);
    TPostingHost host(&FShown);
    host.CreateClient();
    Server->InjectFault("/2/tweets", emulator::TFault{emulator::TFault::Kind::Status, 402, 0, 1, {}});
    host.Dispatcher().Enqueue(Record(QStringLiteral("福島県沖")));
    host.Dispatcher().Enqueue(
        quaketest::WithField(Record(QStringLiteral("茨城県沖")), 1, QStringLiteral("20140413190000")));
    host.DispatchSoon();
    ASSERT_TRUE(RunUntil(
        [&] { return Log(InfoLogFileName).filter(QStringLiteral("Held back")).size() == 1 && !wrenpost::IsPosting; }));
    const QStringList errors = Log(ErrorLogFileName);
    ASSERT_EQ(errors.filter(QStringLiteral("credits")).size(), 1) << errors.join(u'\n').toStdString();
    EXPECT_TRUE(errors.filter(QStringLiteral("credits"))[0].startsWith(
        QStringLiteral("TOptionsForm.PostTweetResult:The account's credits are spent (402)")));
    EXPECT_TRUE(Log(InfoLogFileName)
                    .filter(QStringLiteral("Held back"))[0]
                    .contains(QStringLiteral("20140413190000 第7報: the account's credits are spent")));
    EXPECT_TRUE(Server->Tweets().empty());
}

} // namespace

namespace {

// Idle, nothing wakes the program: the fallback poll ticks only while a record waits or a post is
// in flight, and a record's arrival starts it again.
TEST_F(PostingHostTest, TheFallbackPollSleepsWhileNothingWaits)
{
    AuthorizeIntoAppDir(false);
    TPostingHost host(&FShown);
    host.CreateClient();
    host.StartPoller();
    ASSERT_TRUE(RunUntil([&] { return !host.PollerTicking(); })) << "an idle poller still ticks";

    host.Dispatcher().Enqueue(Record(QStringLiteral("福島県沖")));
    host.DispatchSoon();
    EXPECT_TRUE(host.PollerTicking());
    ASSERT_TRUE(RunUntil([&] { return Results().size() == 1 && !wrenpost::IsPosting; }));
    EXPECT_TRUE(RunUntil([&] { return !host.PollerTicking(); })) << "the poller ticks on after the post";
    EXPECT_EQ(Server->Tweets().size(), 1u);
}

} // namespace
