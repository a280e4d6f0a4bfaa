// X as one of the networks, without a window: its account's client made from the token files in
// AppDir, its destination posting each record to the emulator over loopback, its log lines, the
// renewed tokens it keeps, and the quota ledger its answers fill.
#include "HostFixture.h"
#include "quake/Clock.h"
#include "quake/TweetTemplate.h"

#include <QFileInfo>
#include <QImage>
#include <QRandomGenerator>

#include <algorithm>
#include <fstream>

using namespace tremlark;

namespace {

class XDestinationTest : public HostFixture
{
protected:
    long CountRequests(const std::string& path) const
    {
        const auto requests = Server->Requests();
        return std::count_if(requests.begin(), requests.end(),
                             [&](const emulator::TRecordedRequest& r) { return r.Path == path; });
    }
    QStringList InfoLines(const QString& part) const { return Log(InfoLogFileName).filter(part); }
};

TEST_F(XDestinationTest, QueuedRecordsArePostedAndTheirResultsLogged)
{
    AuthorizeIntoAppDir(false);
    TXPosting x(FShown);
    ASSERT_NE(x.Account.Client(), nullptr);
    EXPECT_EQ(FShown.Tokens.size(), 2);
    x.Start();
    x.Offer(Record(QStringLiteral("福島県沖")));
    x.Offer(Record(QStringLiteral("茨城県沖")));
    ASSERT_TRUE(
        RunUntil([&] { return InfoLines(QStringLiteral("TOptionsForm.PostTweetResult:Posted ")).size() == 2; }));

    const auto tweets = Server->Tweets();
    ASSERT_EQ(tweets.size(), 2u);
    EXPECT_NE(tweets[0].Text.find("福島県沖"), std::string::npos);
    EXPECT_NE(tweets[1].Text.find("茨城県沖"), std::string::npos);
    ASSERT_EQ(Results().size(), 2);
    EXPECT_TRUE(Results()[0].contains(QString::fromStdString(tweets[0].Id))) << Results()[0].toStdString();
    // Where the time went, from the record's taking to the service's answer.
    EXPECT_TRUE(InfoLines(QStringLiteral("TOptionsForm.PostTweetResult:Posted "))[0].contains(
        QRegularExpression(QStringLiteral("^TOptionsForm\\.PostTweetResult:Posted \\d+ ms after the record came off "
                                          "the shared list \\(queued \\d+ ms, composed \\d+ ms, map upload \\d+ ms, "
                                          "post \\d+ ms\\)$"))))
        << InfoLines(QStringLiteral("Posted "))[0].toStdString();
    ASSERT_TRUE(RunUntil([&] { return FShown.RateLimit == QStringLiteral("15 / 17"); }))
        << FShown.RateLimit.toStdString();
    EXPECT_TRUE(FShown.Memo.isEmpty()); // automatic results go to the information log only
    EXPECT_TRUE(Log(ErrorLogFileName).isEmpty()) << Log(ErrorLogFileName).join(u'\n').toStdString();

    // The test post's result goes to the memo instead.
    x.Account.PostTestTweet(QStringLiteral("a test post"), QString(), false);
    ASSERT_TRUE(RunUntil([&] { return !FShown.Memo.isEmpty() && !x.Account.Busy(); }));
    EXPECT_TRUE(FShown.Memo[0].contains(QStringLiteral("\"text\":\"a test post\""))) << FShown.Memo[0].toStdString();
    EXPECT_EQ(Results().size(), 2);
    ASSERT_TRUE(RunUntil([&] { return FShown.RateLimit == QStringLiteral("14 / 17"); }))
        << FShown.RateLimit.toStdString();
}

TEST_F(XDestinationTest, ARefusedPostIsLoggedAsItsResultAndTheQueueGoesOn)
{
    AuthorizeIntoAppDir(false);
    TXPosting x(FShown);
    x.Start();
    Server->RefuseNextPost(emulator::TPostRefusal::Duplicate);
    x.Offer(Record(QStringLiteral("福島県沖")));
    x.Offer(Record(QStringLiteral("茨城県沖")));
    ASSERT_TRUE(
        RunUntil([&] { return InfoLines(QStringLiteral("TOptionsForm.PostTweetResult:Posted ")).size() == 1; }));

    ASSERT_EQ(Results().size(), 2);
    EXPECT_TRUE(Results()[0].contains(QStringLiteral("403"))) << Results()[0].toStdString();
    // Only the second one was taken; only it says where its time went.
    ASSERT_EQ(Server->Tweets().size(), 1u);
    EXPECT_NE(Server->Tweets()[0].Text.find("茨城県沖"), std::string::npos);
    // The client's one line names the report it gave up.
    const QStringList errors = Log(ErrorLogFileName);
    ASSERT_EQ(errors.size(), 1) << errors.join(u'\n').toStdString();
    EXPECT_TRUE(
        errors[0].startsWith(QStringLiteral("TWrenpost2.PostTweet:gave up earthquake 20140413181612 第7報 after "
                                            "1 attempt, last status 403")))
        << errors[0].toStdString();
}

// A post the service keeps failing is tried three times, then given up with one line naming it.
TEST_F(XDestinationTest, AServiceThatKeepsFailingIsTriedThreeTimesAndTheReportGivenUpWithOneLine)
{
    AuthorizeIntoAppDir(false);
    TXPosting x(FShown);
    x.Start();
    Server->InjectFault("/2/tweets", emulator::TFault{emulator::TFault::Kind::Status, 503, 0, 3, {}});
    x.Offer(Record(QStringLiteral("福島県沖")));
    ASSERT_TRUE(RunUntil([&] { return Results().size() == 1; }));
    x.X->Close(false); // its last lines are written
    EXPECT_EQ(CountRequests("/2/tweets"), 3);
    EXPECT_TRUE(Server->Tweets().empty());
    const QStringList gaveUp = Log(ErrorLogFileName).filter(QStringLiteral("gave up"));
    EXPECT_EQ(gaveUp, QStringList{QStringLiteral("TWrenpost2.PostTweet:gave up earthquake 20140413181612 第7報 after 3 "
                                                 "attempts, last status 503")});
    EXPECT_TRUE(InfoLines(QStringLiteral("TOptionsForm.PostTweet")).isEmpty()) << "the client's line is the one";
}

// Without its token files X has no client: a post that comes all the same is given up, one line.
TEST_F(XDestinationTest, WithoutAClientThePostIsGivenUpWithOneLineAndItsEntryCloses)
{
    Server->ClearRequests();
    TRecordJournal journal;
    journal.Open(AppFilePath(QStringLiteral("journal.jsonl")));
    TXPosting x(FShown, &journal);
    EXPECT_EQ(x.Account.Client(), nullptr);
    x.Start();
    x.Offer(Record(QStringLiteral("福島県沖")));
    ASSERT_TRUE(RunUntil([&] { return journal.OpenEntries() == 0; }));
    EXPECT_EQ(InfoLines(QStringLiteral("TOptionsForm.PostTweet:")),
              QStringList{QStringLiteral("TOptionsForm.PostTweet:Gave up earthquake 20140413181612 第7報 after 0 "
                                         "attempt(s): there is no client: the token files are missing")});
    EXPECT_TRUE(Server->Requests().empty());
}

// A warning is worth posting while it is news: one whose turn comes half a minute after its
// taking is given up without a request.
TEST_F(XDestinationTest, APostOlderThanXsDeadlineWhenItsTurnComesIsGivenUp)
{
    AuthorizeIntoAppDir(false);
    TXPosting x(FShown);
    x.Start();
    x.FanOut.Offer(Record(QStringLiteral("福島県沖")), 0, 1,
                   std::chrono::steady_clock::now() - TXDestination::PostDeadline - std::chrono::seconds(1));
    ASSERT_TRUE(RunUntil([&] { return XOutcomes().size() == 1; }));
    EXPECT_EQ(XOutcomes(), QStringList{QStringLiteral("TOptionsForm.PostTweet:Gave up earthquake 20140413181612 第7報: "
                                                      "older than 30 s when its turn came")});
    EXPECT_EQ(CountRequests("/2/tweets"), 0);
}

// X's own limit: a text over 280 weights is cut at a line break and still posted with its map.
TEST_F(XDestinationTest, AnOverlongTextIsCutAtALineBreakAndStillPostedWithItsPicture)
{
    AuthorizeIntoAppDir(false);
    std::filesystem::create_directories(FTemp.Path() / "UpImages");
    std::ofstream(FTemp.Path() / "UpImages" / "Img0001.png", std::ios::binary)
        << std::string("\x89PNG\r\n\x1a\n", 8) << std::string(200, 'm');
    TXPosting x(FShown);
    // 19 + 6 x (2 + 40) = 271 weighted before the last line break, 300 in all.
    const QString line = QStringLiteral("[%1]").arg(QString(20, u'揺'));
    QString body = QStringLiteral("[[緊急地震速報]],報番号,");
    for (int i = 0; i < 6; ++i)
        body += QStringLiteral("<改行>,") + line + u',';
    body += QStringLiteral("<改行>,[あああああああああああああx],メイン画像URL,");
    x.Settings.EewTemplate = LoadTemplate(body);
    x.Start();
    x.Offer(quaketest::WithField(SampleEewRecord(), 2, QStringLiteral("1")));
    ASSERT_TRUE(RunUntil([&] { return InfoLines(QStringLiteral("PostTweetResult:Posted ")).size() == 1; }));
    QString kept = QStringLiteral("[緊急地震速報]第1報");
    for (int i = 0; i < 6; ++i)
        kept += QStringLiteral("\r\n") + QString(20, u'揺');
    kept += u'…';
    ASSERT_EQ(Server->Tweets().size(), 1u);
    EXPECT_EQ(QString::fromStdString(Server->Tweets()[0].Text), kept);
    EXPECT_EQ(Server->Tweets()[0].MediaIds.size(), 1u);
    EXPECT_EQ(InfoLines(QStringLiteral("TOptionsForm.PostTweet:")),
              QStringList{QStringLiteral("TOptionsForm.PostTweet:The text weighed 300 and was cut to 273 to fit the "
                                         "limit of 280")});

    // A text of exactly the limit goes out as composed, with no line.
    x.Settings.EewTemplate = LoadTemplate(QStringLiteral("報番号,[%1x],").arg(QString(137, u'あ')));
    x.Offer(quaketest::WithField(SampleEewRecord(), 2, QStringLiteral("2")));
    ASSERT_TRUE(RunUntil([&] { return InfoLines(QStringLiteral("PostTweetResult:Posted ")).size() == 2; }));
    EXPECT_EQ(QString::fromStdString(Server->Tweets()[1].Text), QStringLiteral("第2報%1x").arg(QString(137, u'あ')));
    EXPECT_EQ(InfoLines(QStringLiteral("TOptionsForm.PostTweet:")).size(), 1);
    EXPECT_TRUE(Log(ErrorLogFileName).isEmpty()) << Log(ErrorLogFileName).join(u'\n').toStdString();
}

// The service takes a picture of at most 5 MiB: a larger map goes up made smaller, with its post.
TEST_F(XDestinationTest, AMapOverTheServicesLimitGoesUpMadeSmaller)
{
    AuthorizeIntoAppDir(false);
    QImage noise(1600, 1600, QImage::Format_RGB32); // noise does not compress
    QRandomGenerator random(7);
    for (int y = 0; y < noise.height(); ++y) {
        auto* line = reinterpret_cast<quint32*>(noise.scanLine(y));
        for (int x = 0; x < noise.width(); ++x)
            line[x] = random.generate() | 0xff000000u;
    }
    std::filesystem::create_directories(FTemp.Path() / "UpImages");
    const QString map = AppFilePath(QStringLiteral("UpImages/Img0001.png"));
    ASSERT_TRUE(noise.save(map, "PNG"));
    ASSERT_GT(QFileInfo(map).size(), TXDestination::MaxImageBytes);
    TXPosting x(FShown);
    x.Start();
    x.Offer(SampleEewRecord());
    ASSERT_TRUE(RunUntil([&] { return InfoLines(QStringLiteral("PostTweetResult:Posted ")).size() == 1; }))
        << Log(ErrorLogFileName).join(u'\n').toStdString();
    const auto tweets = Server->Tweets();
    ASSERT_EQ(tweets.size(), 1u);
    ASSERT_EQ(tweets[0].MediaIds.size(), 1u);
    const auto media = Server->Media();
    const auto sent = std::find_if(media.begin(), media.end(),
                                   [&](const emulator::TMediaRecord& m) { return m.Id == tweets[0].MediaIds[0]; });
    ASSERT_NE(sent, media.end());
    EXPECT_GT(sent->TotalBytes, 0u);
    EXPECT_LE(sent->TotalBytes, static_cast<std::uint64_t>(TXDestination::MaxImageBytes));
    EXPECT_TRUE(Log(ErrorLogFileName).isEmpty()) << Log(ErrorLogFileName).join(u'\n').toStdString();
}

TEST_F(XDestinationTest, RenewedTokensReplaceTheFileProtected)
{
    AuthorizeIntoAppDir(true);
    const std::string before = StoredTokens("v2_Tokens.json");
    {
        TXPosting x(FShown);
        x.Start();
        x.Offer(Record(QStringLiteral("福島県沖")));
        // The renewed document is kept before the answer's line is written.
        ASSERT_TRUE(RunUntil([&] { return Results().size() == 1; }));
        EXPECT_EQ(Server->Tweets().size(), 1u);
    }
    EXPECT_EQ(CountRequests("/2/oauth2/token"), 1);
    const std::string after = StoredTokens("v2_Tokens.json");
    EXPECT_NE(after, before);
    EXPECT_EQ(after.find(FBearerToken), std::string::npos); // the old bearer token is gone
    EXPECT_NE(after.find("\"bearer_token\":"), std::string::npos);
    QFile raw(AppFilePath(QStringLiteral("v2_Tokens.json")));
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    EXPECT_FALSE(raw.readAll().contains("bearer_token")); // stored protected
    EXPECT_EQ(raw.permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());

    // The next client is made from the renewed document and posts without renewing again.
    TXPosting next(FShown);
    next.Start();
    next.Offer(Record(QStringLiteral("茨城県沖")));
    ASSERT_TRUE(RunUntil([&] { return Results().size() == 2; }));
    EXPECT_EQ(Server->Tweets().size(), 2u);
    EXPECT_EQ(CountRequests("/2/oauth2/token"), 1);
    EXPECT_TRUE(Log(ErrorLogFileName).isEmpty()) << Log(ErrorLogFileName).join(u'\n').toStdString();
}

TEST_F(XDestinationTest, AWarningGoesOutOverTheConnectionKeptWarmUnlessThatIsTurnedOff)
{
    AuthorizeIntoAppDir(false);
    {
        TXPosting x(FShown);
        ASSERT_NE(x.Account.Client(), nullptr);
        x.Start();
        // Opened ahead of the first warning, and given back before it comes.
        ASSERT_TRUE(RunUntil([&] {
            const auto state = x.Account.Client()->ConnectionPool()->State(Server->BaseUrl(), Server->CaFile());
            return CountRequests("/2/openapi.json") > 0 && state.Busy == 0 && !state.IdleSockets.empty();
        }));
        const int opened = Server->ConnectionsAccepted();
        x.Offer(Record(QStringLiteral("福島県沖")));
        ASSERT_TRUE(RunUntil([&] { return Results().size() == 1; }));
        EXPECT_EQ(Server->Tweets().size(), 1u);
        EXPECT_EQ(Server->ConnectionsAccepted(), opened); // none opened on the warning's way
    }

    Server->ClearRequests();
    {
        TXPosting x(FShown, nullptr, false);
        x.Start();
        x.Offer(Record(QStringLiteral("茨城県沖")));
        ASSERT_TRUE(RunUntil([&] { return Results().size() == 2; }));
        x.Account.Close(false);
    }
    EXPECT_EQ(Server->Tweets().size(), 2u);
    EXPECT_EQ(CountRequests("/2/openapi.json"), 0);
    EXPECT_TRUE(Log(ErrorLogFileName).isEmpty()) << Log(ErrorLogFileName).join(u'\n').toStdString();
}

// Another program posting for the same account: the ledger learns of it from the 429 its spent
// windows bring, and holds back what comes after, with no attempt wasted on the refusal.
TEST_F(XDestinationTest, A429FromASpentAccountCorrectsTheLedgerAndHoldsTheReportsAfterIt)
{
    emulator::TApiSettings limits;
    limits.DailyPostLimit = 6;
    limits.UserDailyPostLimit = 6;
    Server->EnableApi(limits);
    AuthorizeIntoAppDir(false);
    TXPosting x(FShown);
    x.Start();
    x.Offer(Record(QStringLiteral("福島県沖")));
    ASSERT_TRUE(RunUntil([&] { return InfoLines(QStringLiteral("PostTweetResult:Posted ")).size() == 1; }));
    EXPECT_EQ(x.Account.Ledger().Left(TQuotaWindow::App24h, Now().toSecsSinceEpoch()), 5);

    wrenpost::TWrenpost2 other(ProgramHostSettings());
    other.Set_v1_Tokens(StoredTokens("v1_Tokens.json"));
    other.Set_v2_Tokens(StoredTokens("v2_Tokens.json"));
    other.v2_RefreshedAt = wrenpost::SystemNow(); // a refresh would end the account's tokens
    int spent = 0;
    for (int i = 0; i < 5; ++i) {
        other.PostTweet("another program, post " + std::to_string(i), "", false,
                        wrenpost::MakeResultEvent([&](const std::string&, bool) { ++spent; }));
        ASSERT_TRUE(RunUntil([&] { return spent == i + 1 && !other.WorkersRunning(); }));
    }
    ASSERT_EQ(Server->Tweets().size(), 6u);

    // Its own earthquake's first report: essential, tried once, refused.
    const QString second =
        quaketest::WithField(Record(QStringLiteral("茨城県沖")), 1, QStringLiteral("20140413190000"));
    const QString third = quaketest::WithField(Record(QStringLiteral("千葉県沖")), 1, QStringLiteral("20140413200000"));
    Server->ClearRequests();
    x.Offer(second);
    x.Offer(third);
    ASSERT_TRUE(RunUntil([&] { return InfoLines(QStringLiteral("Held back")).size() == 1; }));
    EXPECT_EQ(CountRequests("/2/tweets"), 1) << "the refused post was sent again";
    EXPECT_TRUE(Results().last().contains(QStringLiteral("Too Many Requests"))) << Results().last().toStdString();
    EXPECT_EQ(x.Account.Ledger().Left(TQuotaWindow::App24h, Now().toSecsSinceEpoch()), 0);
    EXPECT_TRUE(InfoLines(QStringLiteral("Held back"))[0].startsWith(
        QStringLiteral("TOptionsForm.PostTweet:Held back earthquake 20140413200000 第7報: nothing left in the ")))
        << InfoLines(QStringLiteral("Held back"))[0].toStdString();
    ASSERT_TRUE(RunUntil([&] { return FShown.Quota.contains(QStringLiteral("アプリ24h 0/6")); }))
        << FShown.Quota.toStdString();
    EXPECT_EQ(Server->Tweets().size(), 6u);
}

TEST_F(XDestinationTest, SpentCreditsSayItOnceAndHoldTheReportsAfterThem)
{
    AuthorizeIntoAppDir(false);
    TXPosting x(FShown);
    x.Start();
    Server->InjectFault("/2/tweets", emulator::TFault{emulator::TFault::Kind::Status, 402, 0, 1, {}});
    x.Offer(Record(QStringLiteral("福島県沖")));
    x.Offer(quaketest::WithField(Record(QStringLiteral("茨城県沖")), 1, QStringLiteral("20140413190000")));
    ASSERT_TRUE(RunUntil([&] { return InfoLines(QStringLiteral("Held back")).size() == 1; }));
    const QStringList errors = Log(ErrorLogFileName);
    ASSERT_EQ(errors.filter(QStringLiteral("credits")).size(), 1) << errors.join(u'\n').toStdString();
    EXPECT_TRUE(errors.filter(QStringLiteral("credits"))[0].startsWith(
        QStringLiteral("TOptionsForm.PostTweetResult:The account's credits are spent (402)")));
    EXPECT_TRUE(InfoLines(QStringLiteral("Held back"))[0].contains(
        QStringLiteral("20140413190000 第7報: the account's credits are spent")));
    EXPECT_EQ(CountRequests("/2/tweets"), 1);
    EXPECT_TRUE(Server->Tweets().empty());
}

} // namespace
