#pragma once

// The posting host's surroundings without a window: an application object, the emulator standing in
// for the service, a program folder of the test's own with both token documents, and the logs.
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
#include "quake/engine/PostingHost.h"
#include "wrenpost2/Clock.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <functional>

namespace tremlark {

inline QCoreApplication& Application()
{
    static int argc = 1;
    static char name[] = "quake_posting_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// What the settings window would show.
class ShownByHost : public TPostingView
{
public:
    void ShowTokens_v1(const QString& json) override { Tokens << json; }
    void ShowTokens_v2(const QString& json) override { Tokens << json; }
    void ShowSample(const QString& text) override { Samples << text; }
    void AppendMemo(const QString& line) override { Memo << line; }
    void ShowRateLimit(const QString& text) override { RateLimit = text; }
    void ShowQuota(const QString& text) override { Quota = text; }

    QStringList Tokens;
    QStringList Samples;
    QStringList Memo;
    QString RateLimit;
    QString Quota;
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
    ShownByHost FShown;
};

} // namespace tremlark
