// Automatic and test posts through a real client against a local HTTP stand-in, and closing
// while a post is in flight.
#include "AppTestSupport.h"

#include "OptionsUnit.h"
#include "TestPostPage.h"
#include "quake/IniFile.h"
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
        FStandIn.reset();
        unsetenv("WRENPOST_API_HOST");
        wrenpost::HttpTimeouts() = {};
        AppTest::TearDown();
    }
    static QString Record(const QString& region)
    {
        return QStringLiteral("0,20140413181612,7,1,20140413181702,20140413224802,20140413224902,%1,289,"
                              "37.30N 141.20E,5.1,60,1.8,3,80.5,153.2,0,123456789,正常,,98")
            .arg(region);
    }

    std::unique_ptr<TweetStandIn> FStandIn;
};

TEST_F(PostingTest, RecordsArePostedInArrivalOrderEachAfterThePreviousResult)
{
    Prepare(false);
    TOptionsForm form(StartEngine());
    ASSERT_NE(form.Client(), nullptr);
    form.Dispatcher().Enqueue(Record(QStringLiteral("福島県沖")));
    form.Dispatcher().Enqueue(QStringLiteral("7,ignored"));
    form.Dispatcher().Enqueue(Record(QStringLiteral("茨城県沖")));
    ASSERT_TRUE(RunUntil([&] { return InfoLog().filter(QStringLiteral("TwitterResult:")).size() == 2; }));
    ASSERT_EQ(FStandIn->Received(), 2u);
    EXPECT_NE(FStandIn->Body(0).find("福島県沖"), std::string::npos);
    EXPECT_NE(FStandIn->Body(1).find("茨城県沖"), std::string::npos);
    EXPECT_EQ(form.RateLimitBox()->text(), QStringLiteral("48 / 50"));
    // Automatic results go to the information log only.
    EXPECT_TRUE(form.Memo1()->toPlainText().isEmpty());
    EXPECT_EQ(form.Dispatcher().QueueLength(), 0);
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

TEST_F(PostingTest, ClosingWithAPostInFlightWaitsWithoutBlockingAndLogsItsResult)
{
    Prepare(true);
    StartEngine(nullptr, true);
    auto form = std::make_unique<TOptionsForm>(*FEngine);
    form->Dispatcher().Enqueue(Record(QStringLiteral("福島県沖")));
    ASSERT_TRUE(RunUntil([&] { return FStandIn->Received() == 1; }));
    ASSERT_TRUE(wrenpost::IsPosting);

    // The answer comes only once the teardown runs: the worker then needs this thread to hand
    // its result over, which a blocked teardown would never give it.
    QTimer::singleShot(50, [this] { FStandIn->Release(); });
    form.reset();
    StopEngine();
    EXPECT_TRUE(wrenpost::Terminating);
    EXPECT_FALSE(wrenpost::IsPosting);
    EXPECT_EQ(InfoLog().filter(QStringLiteral("TwitterResult:")).size(), 1);
    EXPECT_TRUE(ErrorLog().isEmpty());
    EXPECT_TRUE(ReadAppFile(QStringLiteral("Tremlark.ini")).contains("ShindoEnabled=1"));
}

} // namespace
