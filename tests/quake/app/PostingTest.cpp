// Automatic and test posts through a real client against a local HTTP stand-in, and closing
// while a post is in flight.
#include "AppTestSupport.h"

#include "OptionsUnit.h"
#include "TestPostPage.h"
#include "quake/IniFile.h"
#include "quake/link/PeerMessages.h"
#include "wrenpost2/HttpClient.h"

#include <httplib.h>

#include <QDateTime>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

using namespace tremlark;
using namespace tremlark::app;

namespace {

// Answers every tweet post, optionally holding the answer until released.
class TweetStandIn
{
public:
    explicit TweetStandIn(bool hold) : FHold(hold)
    {
        FServer.Post("/2/tweets", [this](const httplib::Request& request, httplib::Response& response) {
            std::unique_lock lock(FMutex);
            FBodies.push_back(request.body);
            FChanged.notify_all();
            FChanged.wait(lock, [this] { return !FHold; });
            response.status = 201;
            response.set_header("x-app-limit-24hour-limit", "50");
            response.set_header("x-app-limit-24hour-remaining", std::to_string(50 - FBodies.size()));
            response.set_content(R"({"data":{"id":"1","text":"ok"}})", "application/json");
        });
        FPort = FServer.bind_to_any_port("127.0.0.1");
        FThread = std::thread([this] { FServer.listen_after_bind(); });
    }
    ~TweetStandIn()
    {
        Release();
        FServer.stop();
        FThread.join();
    }
    std::string Host() const { return "http://127.0.0.1:" + std::to_string(FPort); }
    void Release()
    {
        std::lock_guard lock(FMutex);
        FHold = false;
        FChanged.notify_all();
    }
    std::size_t Received()
    {
        std::lock_guard lock(FMutex);
        return FBodies.size();
    }
    std::string Body(std::size_t index)
    {
        std::lock_guard lock(FMutex);
        return FBodies.at(index);
    }

private:
    httplib::Server FServer;
    std::thread FThread;
    int FPort = 0;
    std::mutex FMutex;
    std::condition_variable FChanged;
    std::vector<std::string> FBodies;
    bool FHold;
};

class PostingTest : public apptest::AppTest
{
protected:
    void Prepare(bool hold)
    {
        FStandIn = std::make_unique<TweetStandIn>(hold);
        setenv("WRENPOST_API_HOST", FStandIn->Host().c_str(), 1);
        wrenpost::HttpTimeouts() = {5000, 5};
        const QString obtained = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
        WriteAppFile(QStringLiteral("v1_Tokens.json"), R"({"consumer_key":"ck","consumer_key_secret":"cs"})");
        WriteAppFile(QStringLiteral("v2_Tokens.json"),
                     QStringLiteral(R"({"client_id":"id","refresh_token":"rt","bearer_token":"bt",)"
                                    R"("bearer_token_obtained_at":"%1"})")
                         .arg(obtained)
                         .toUtf8());
    }
    void TearDown() override
    {
        AppTest::TearDown();
        FStandIn.reset();
        unsetenv("WRENPOST_API_HOST");
        wrenpost::HttpTimeouts() = {};
    }
    // The engine reading a shared list of the test's own.
    TTremlarkEngine& StartWithList(bool keepFiles = false)
    {
        auto block = std::make_unique<apptest::TestBlock>();
        FBlock = block.get();
        return StartEngine(std::move(block), keepFiles);
    }
    // As the receiver hands records over: on its list, then its data message.
    void Hand(const QStringList& records)
    {
        for (const QString& record : records)
            ASSERT_TRUE(FBlock->Add(record)) << record.toStdString();
        FEngine->HandlePeerMessage({peer_message::Data, 0, 0});
    }
    static QString Record(const QString& region, int serial = 7)
    {
        return QStringLiteral("0,20140413181612,%2,1,20140413181702,20140413224802,20140413224902,%1,289,"
                              "37.30N 141.20E,5.1,60,1.8,3,80.5,153.2,0,123456789,正常,,98")
            .arg(region)
            .arg(serial);
    }

    std::unique_ptr<TweetStandIn> FStandIn;
    apptest::TestBlock* FBlock = nullptr;
};

TEST_F(PostingTest, RecordsArePostedInArrivalOrderEachAfterThePreviousResult)
{
    Prepare(false);
    TOptionsForm form(StartWithList());
    ASSERT_NE(form.Client(), nullptr);
    Hand({Record(QStringLiteral("福島県沖"), 7), QStringLiteral("7,ignored"), Record(QStringLiteral("茨城県沖"), 8)});
    ASSERT_TRUE(RunUntil([&] { return InfoLog().filter(QStringLiteral("TwitterResult:")).size() == 2; }));
    ASSERT_EQ(FStandIn->Received(), 2u);
    EXPECT_NE(FStandIn->Body(0).find("福島県沖"), std::string::npos);
    EXPECT_NE(FStandIn->Body(1).find("茨城県沖"), std::string::npos);
    ASSERT_TRUE(RunUntil([&] { return form.RateLimitBox()->text() == QStringLiteral("48 / 50"); }))
        << form.RateLimitBox()->text().toStdString();
    EXPECT_EQ(InfoLog().filter(QStringLiteral("TOptionsForm.PostTweetResult:Posted ")).size(), 2);
    // Automatic results go to the information log only: the log page shows the data message alone.
    EXPECT_EQ(apptest::Unstamped(form.Memo1()->toPlainText().split(u'\n', Qt::SkipEmptyParts)),
              QStringList{QStringLiteral("Received")});
    EXPECT_TRUE(ErrorLog().isEmpty()) << ErrorLog().join(u'\n').toStdString();
}

TEST_F(PostingTest, TestPostResultGoesToTheLogPage)
{
    Prepare(false);
    TOptionsForm form(StartEngine());
    form.TestPostPage()->TextBox()->setPlainText(QStringLiteral("line one\nline two"));
    form.TestPostPage()->PostButton()->click();
    ASSERT_TRUE(RunUntil([&] { return !form.Memo1()->toPlainText().isEmpty() && !wrenpost::IsPosting; }));
    EXPECT_EQ(form.Memo1()->toPlainText().trimmed(), QStringLiteral(R"({"data":{"id":"1","text":"ok"}})"));
    EXPECT_EQ(form.RateLimitBox()->text(), QStringLiteral("49 / 50"));
    EXPECT_NE(FStandIn->Body(0).find(R"(line one\r\nline two)"), std::string::npos);
    EXPECT_TRUE(InfoLog().filter(QStringLiteral("TwitterResult:")).isEmpty());
    form.ClearLogButton()->click();
    EXPECT_TRUE(form.Memo1()->toPlainText().isEmpty());
}

// The window closes while a warning's post waits for its answer: the post is cut short, not
// waited for, and the journal leaves it, as it was sent, to the next run, which sends it again.
TEST_F(PostingTest, ClosingWithAWarningInFlightCutsItShortAndTheNextRunSendsItAgain)
{
    Prepare(true);
    StartWithList(true);
    auto form = std::make_unique<TOptionsForm>(*FEngine);
    Hand({Record(QStringLiteral("福島県沖"))});
    ASSERT_TRUE(RunUntil([&] { return FStandIn->Received() == 1; }));
    ASSERT_TRUE(wrenpost::IsPosting);
    form.reset();
    StopEngine(); // the answer never comes
    EXPECT_TRUE(wrenpost::Terminating);
    EXPECT_FALSE(wrenpost::IsPosting);
    EXPECT_EQ(InfoLog().filter(QStringLiteral("TOptionsForm.PostTweet:")),
              QStringList{QStringLiteral("TOptionsForm.PostTweet:Left earthquake 20140413181612 第7報 to the next "
                                         "run: the program ended while it was being posted")});
    EXPECT_TRUE(ReadAppFile(QStringLiteral("Tremlark.ini")).contains("ShindoEnabled=1"));

    const std::string sent = FStandIn->Body(0);
    wrenpost::Terminating = false;
    Prepare(false);
    StartWithList(true);
    ASSERT_TRUE(RunUntil([&] { return InfoLog().filter(QStringLiteral("TOptionsForm.PostTweetResult:")).size() == 1; }))
        << InfoLog().join(u'\n').toStdString();
    ASSERT_EQ(FStandIn->Received(), 1u);
    EXPECT_EQ(FStandIn->Body(0), sent);
    EXPECT_EQ(InfoLog().filter(QStringLiteral("sent once already")).size(), 1) << InfoLog().join(u'\n').toStdString();
}

// The test page's post runs on the client's own worker, which hands its result over on this
// thread: closing the window waits for it without blocking that hand-over, and drops nothing.
TEST_F(PostingTest, ClosingWithATestPostInFlightWaitsWithoutBlockingAndTakesItsResult)
{
    Prepare(true);
    StartEngine(nullptr, true);
    QStringList memo;
    QObject::connect(FEngine.get(), &TTremlarkEngine::MemoLine, [&memo](const QString& line) { memo << line; });
    auto form = std::make_unique<TOptionsForm>(*FEngine);
    form->TestPostPage()->TextBox()->setPlainText(QStringLiteral("hello"));
    form->TestPostPage()->PostButton()->click();
    ASSERT_TRUE(RunUntil([&] { return FStandIn->Received() == 1; }));
    ASSERT_TRUE(wrenpost::IsPosting);

    // The answer comes only once the teardown runs: the worker then needs this thread to hand
    // its result over, which a blocked teardown would never give it.
    QTimer::singleShot(50, [this] { FStandIn->Release(); });
    form.reset();
    StopEngine();
    EXPECT_TRUE(wrenpost::Terminating);
    EXPECT_FALSE(wrenpost::IsPosting);
    ASSERT_EQ(memo.size(), 1);
    EXPECT_EQ(memo[0].trimmed(), QStringLiteral(R"({"data":{"id":"1","text":"ok"}})"));
    EXPECT_TRUE(ErrorLog().isEmpty()) << ErrorLog().join(u'\n').toStdString();
    EXPECT_TRUE(ReadAppFile(QStringLiteral("Tremlark.ini")).contains("ShindoEnabled=1"));
}

} // namespace
