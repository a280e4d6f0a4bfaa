#pragma once

// X's surroundings without a window: an application object, the emulator standing in for the
// service, a program folder of the test's own with both token documents, and the logs.
#include "EmulatorAuthorization.h"
#include "EmulatorHosts.h"
#include "RecordField.h"
#include "TempFolder.h"
#include "common/AppFolder.h"
#include "emulator/Emulator.h"
#include "platform/ProtectedTextFile.h"
#include "quake/EewComposer.h"
#include "quake/LibraryBinding.h"
#include "quake/TremlarkLog.h"
#include "quake/engine/PostFanOut.h"
#include "quake/engine/XAccount.h"
#include "quake/engine/XDestination.h"
#include "wrenpost2/Clock.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QObject>
#include <QRegularExpression>
#include <QThread>

#include <chrono>
#include <functional>
#include <memory>

namespace tremlark {

inline QCoreApplication& Application()
{
    static int argc = 1;
    static char name[] = "quake_posting_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// What the settings window would show of the X account. Its signals may come from X's posting
// thread: they are taken on this one, as RunUntil runs its events.
class TShownByAccount
{
public:
    void Watch(TXAccount& account)
    {
        QObject::connect(&account, &TXAccount::TokensShown_v1, &FContext,
                         [this](const QString& json) { Tokens << json; });
        QObject::connect(&account, &TXAccount::TokensShown_v2, &FContext,
                         [this](const QString& json) { Tokens << json; });
        QObject::connect(&account, &TXAccount::MemoLine, &FContext, [this](const QString& line) { Memo << line; });
        QObject::connect(&account, &TXAccount::RateLimitChanged, &FContext,
                         [this](const QString& text) { RateLimit = text; });
        QObject::connect(&account, &TXAccount::QuotaChanged, &FContext, [this](const QString& text) { Quota = text; });
    }

    QStringList Tokens;
    QStringList Memo;
    QString RateLimit;
    QString Quota;

private:
    QObject FContext;
};

// X as the engine makes it: the account from the token files in AppDir, its destination, and the
// fan-out that composes each record for it; its client comes from what AuthorizeIntoAppDir left.
class TXPosting
{
public:
    explicit TXPosting(TShownByAccount& shown, TRecordJournal* journal = nullptr, bool keepWarm = true)
        : FJournal(journal)
    {
        shown.Watch(Account);
        Account.SetKeepWarm(keepWarm);
        Account.CreateClient();
        FanOut.SetJournal(journal);
    }
    ~TXPosting()
    {
        FanOut.SetDestinations({});
        X.reset();
        Account.Close(false);
    }
    TXPosting(const TXPosting&) = delete;
    TXPosting& operator=(const TXPosting&) = delete;

    // X's destination as the settings are now; call again after they changed what it copies.
    TXDestination& Start()
    {
        X = std::make_unique<TXDestination>(Account, TXRules{Settings.XAltText, Settings.Reserve},
                                            TThreadRules{Settings.ReplyThread, Settings.SignificantOnly}, FJournal);
        FanOut.SetDestinations({X.get()});
        return *X;
    }
    // A record taken now; with a journal, its entry is made for X first.
    void Offer(const QString& record)
    {
        const qint64 id = FJournal ? FJournal->Taken(record, 1, 0, FanOut.Networks()) : 0;
        FanOut.Offer(record, id, 1, std::chrono::steady_clock::now());
    }

    TPostSettings Settings;
    TSendConditions Conditions;
    TXAccount Account;
    std::unique_ptr<TXDestination> X;
    TPostFanOut FanOut{Settings, Conditions};

private:
    TRecordJournal* FJournal;
};

class HostFixture : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        Application();
        Server = new emulator::TEmulator;
        Server->Start(0);
        testsupport::UseEmulatorHosts(*Server);
    }
    static void TearDownTestSuite()
    {
        testsupport::ForgetEmulatorHosts();
        delete Server;
        Server = nullptr;
    }
    void SetUp() override
    {
        SetAppDir(QString::fromStdString(FTemp.Path().string()));
        BindLibraryToProgram();
        wrenpost::Terminating = false;
        wrenpost::IsPosting = false;
        FApp.RedirectUri = Server->BaseUrl() + "/home";
        Server->EnableOAuth(FApp);
        Server->EnableApi({});
        Server->SetResponse("/home", {200, {}, "welcome"});
        Server->ClearFaults();
    }
    void TearDown() override { wrenpost::Terminating = false; }

    // Both credential sets through the library's own flows, saved in AppDir as the demo leaves
    // them; renewDue: the bearer token is old enough to be renewed before the next post.
    void AuthorizeIntoAppDir(bool renewDue)
    {
        wrenpost::TWrenpost2 client(ProgramHostSettings());
        ASSERT_TRUE(testsupport::AuthorizeBoth(client, *Server, FApp));
        if (renewDue)
            client.v2_RefreshedAt = wrenpost::SystemNow() - std::chrono::hours(3);
        platform::WriteProtectedText(TokenFile("v1_Tokens.json"), client.v1_Tokens());
        platform::WriteProtectedText(TokenFile("v2_Tokens.json"), client.v2_Tokens());
        FBearerToken = client.v2_BearerToken;
        Server->ClearRequests();
    }

    std::filesystem::path TokenFile(const char* name) const { return FTemp.Path() / name; }
    std::string StoredTokens(const char* name) const
    {
        return platform::ReadProtectedText(TokenFile(name)).value_or(std::string());
    }

    // Log lines without their time stamp ("place:message").
    QStringList Log(const char* fileName) const
    {
        QFile file(AppFilePath(QString::fromLatin1(fileName)));
        QStringList lines;
        if (!file.open(QIODevice::ReadOnly))
            return lines;
        for (const QString& line : QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
            lines << line.mid(line.indexOf(u'-') + 1);
        return lines;
    }
    QStringList Results() const { return Log(InfoLogFileName).filter(QStringLiteral("TwitterResult:")); }
    // One line for each post X took from its queue: the service's answer, or why none was asked for.
    QStringList XOutcomes() const
    {
        return Log(InfoLogFileName)
            .filter(QRegularExpression(
                QStringLiteral("^(TwitterResult:|TOptionsForm\\.PostTweet:(Held back|Gave up|Left) )")));
    }

    static bool RunUntil(const std::function<bool()>& done)
    {
        QDeadlineTimer limit(30000);
        while (!done() && !limit.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(2);
        }
        return done();
    }

    // A warning for the region, without a map image.
    static QString Record(const QString& region)
    {
        return quaketest::WithField(quaketest::WithField(SampleEewRecord(), 7, region), 19, QString());
    }

    static inline emulator::TEmulator* Server = nullptr;
    emulator::TOAuthSettings FApp;
    testsupport::TempFolder FTemp;
    std::string FBearerToken;
    TShownByAccount FShown;
};

} // namespace tremlark
