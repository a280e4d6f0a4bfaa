#pragma once

// Every network against one emulator standing in for X, Misskey and Bluesky at once, without a
// window: an application object, an emulator of the test's own (so that a stall ends with its
// test), a program folder of the test's own with X's token documents and a map, and the logs.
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
#include "quake/engine/BlueskyDestination.h"
#include "quake/engine/MapPicture.h"
#include "quake/engine/MisskeyDestination.h"
#include "wrenpost2/Clock.h"
#include "wrenpost2/ProcessFlags.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace tremlark::nettest {

// The paths where each network's post is made, and where its map goes up.
inline const std::string TweetPath = "/2/tweets";
inline const std::string NotePath = "/api/notes/create";
inline const std::string BlueskyPostPath = "/xrpc/com.atproto.repo.createRecord";

inline bool IsUpload(const std::string& path)
{
    return path.starts_with("/1.1/media/upload") || path.starts_with("/2/media/upload") ||
           path == "/api/drive/files/create" || path == "/xrpc/com.atproto.repo.uploadBlob";
}

class NetworkFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "quake_destination_tests";
            static char* argv[] = {name, nullptr};
            static QCoreApplication app(argc, argv);
        }
        FServer = std::make_unique<emulator::TEmulator>();
        FServer->SetIdleClose(FIdleClose);
        FServer->Start(0);
        testsupport::UseEmulatorHosts(*FServer);
        SetAppDir(QString::fromStdString(FTemp.Path().string()));
        BindLibraryToProgram();
        wrenpost::Terminating = false;
        wrenpost::IsPosting = false;
        FApp.RedirectUri = FServer->BaseUrl() + "/home";
        FServer->EnableOAuth(FApp);
        FServer->EnableApi({});
        FServer->SetResponse("/home", {200, {}, "welcome"});
        emulator::TMisskeySettings misskey;
        misskey.Token = MisskeyToken.toStdString();
        FServer->EnableMisskey(misskey);
        FServer->EnableBluesky(BlueskyAccount());
        std::filesystem::create_directories(FTemp.Path() / "UpImages");
        QImage map(12, 8, QImage::Format_RGB32);
        map.fill(Qt::darkCyan);
        ASSERT_TRUE(map.save(MapFile(), "PNG"));
    }
    // A subclass ends what posts before this runs.
    void TearDown() override
    {
        testsupport::ForgetEmulatorHosts();
        FServer.reset();
        wrenpost::Terminating = false;
    }

    // Both of X's credential sets through the library's own flows, saved in AppDir as the demo
    // leaves them.
    void AuthorizeIntoAppDir()
    {
        wrenpost::TWrenpost2 client(ProgramHostSettings());
        ASSERT_TRUE(testsupport::AuthorizeBoth(client, *FServer, FApp));
        platform::WriteProtectedText(FTemp.Path() / "v1_Tokens.json", client.v1_Tokens());
        platform::WriteProtectedText(FTemp.Path() / "v2_Tokens.json", client.v2_Tokens());
        FServer->ClearRequests();
    }

    inline static const QString MisskeyToken = QStringLiteral("misskey-token");
    TMisskeySettings MisskeySettings() const
    {
        return {true, QString::fromStdString(FServer->BaseUrl()), QStringLiteral("public")};
    }
    static emulator::TBlueskySettings BlueskyAccount()
    {
        emulator::TBlueskySettings account;
        account.Handle = "quake.example.com";
        account.AppPassword = "abcd-1234-efgh-5678";
        return account;
    }
    TBlueskySettings BlueskySettings() const
    {
        return {true, QString::fromStdString(FServer->BaseUrl()), QString::fromStdString(BlueskyAccount().Handle)};
    }
    static QString BlueskyPassword() { return QString::fromStdString(BlueskyAccount().AppPassword); }

    std::unique_ptr<TMisskeyDestination> Misskey(const QString& token = MisskeyToken,
                                                 TRecordJournal* journal = nullptr) const
    {
        return std::make_unique<TMisskeyDestination>(MisskeySettings(), token, TThreadRules{true, false}, journal);
    }
    std::unique_ptr<TBlueskyDestination> Bluesky(TRecordJournal* journal = nullptr) const
    {
        return std::make_unique<TBlueskyDestination>(BlueskySettings(), BlueskyPassword(),
                                                     FTemp.Path() / "BlueskySession.json", TThreadRules{true, false},
                                                     journal);
    }

    // Log lines without their time stamp ("place:message").
    static QStringList Log(const char* fileName)
    {
        QFile file(AppFilePath(QString::fromLatin1(fileName)));
        QStringList lines;
        if (!file.open(QIODevice::ReadOnly))
            return lines;
        for (const QString& line : QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
            lines << line.mid(line.indexOf(u'-') + 1);
        return lines;
    }
    static QStringList InfoLines(const QString& place)
    {
        return Log(InfoLogFileName)
            .filter(QRegularExpression(QStringLiteral("^%1:").arg(QRegularExpression::escape(place))));
    }
    static QStringList ErrorLines(const QString& place)
    {
        return Log(ErrorLogFileName)
            .filter(QRegularExpression(QStringLiteral("^%1:").arg(QRegularExpression::escape(place))));
    }
    static QStringList Errors() { return Log(ErrorLogFileName); }
    static std::string Joined(const QStringList& lines) { return lines.join(u'\n').toStdString(); }
    // What each network's own place says of its posts.
    static QStringList XPosted() { return InfoLines(QStringLiteral("TOptionsForm.PostTweetResult")); }
    // Every line of a post the network made.
    static QStringList PostedLines(const QString& network)
    {
        if (network == QStringLiteral("X"))
            return XPosted();
        return InfoLines(network).filter(QStringLiteral(":Posted "));
    }
    // What the network made of the test's posts so far, oldest first.
    std::vector<std::string> Texts(const QString& network) const
    {
        std::vector<std::string> texts;
        if (network == QStringLiteral("X"))
            for (const auto& tweet : FServer->Tweets())
                texts.push_back(tweet.Text);
        else if (network == QStringLiteral("Misskey"))
            for (const auto& note : FServer->MisskeyNotes())
                texts.push_back(note.Text.value_or(""));
        else
            for (const auto& post : FServer->BlueskyPosts())
                texts.push_back(post.Text);
        return texts;
    }
    static QStringList MisskeyLines() { return InfoLines(QStringLiteral("Misskey")); }
    static QStringList BlueskyLines() { return InfoLines(QStringLiteral("Bluesky")); }
    static QStringList Results() { return InfoLines(QStringLiteral("TwitterResult")); }

    // Requests of one path the emulator received, in arrival order.
    std::vector<emulator::TRecordedRequest> Requests(const std::string& path) const
    {
        std::vector<emulator::TRecordedRequest> found;
        for (const auto& request : FServer->Requests())
            if (request.Path == path)
                found.push_back(request);
        return found;
    }
    std::size_t Uploads() const
    {
        const auto all = FServer->Requests();
        return static_cast<std::size_t>(
            std::count_if(all.begin(), all.end(), [](const auto& request) { return IsUpload(request.Path); }));
    }

    // Runs the event loop until done() holds or a generous limit passes; answers done().
    static bool RunUntil(const std::function<bool()>& done, int limitMs = 60000)
    {
        QDeadlineTimer limit(limitMs);
        while (!done() && !limit.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(2);
        }
        return done();
    }

    // The map the sample record names (image 0001).
    static QString MapFile() { return AppFilePath(QStringLiteral("UpImages/Img0001.png")); }

    // A post as the fan-out hands it over, its map read as the fan-out reads it.
    static TDestinationPost Post(const QString& report, const QString& text, const QString& map = {},
                                 const QString& altText = {},
                                 std::chrono::steady_clock::time_point takenAt = std::chrono::steady_clock::now())
    {
        TDestinationPost post;
        post.Report = report;
        post.Text = text;
        post.ImagePath = map;
        post.AltText = altText;
        const TMapPicture picture = ReadMapPicture(map);
        post.Picture = picture.Picture;
        post.PictureTrouble = picture.Trouble;
        post.TakenAt = takenAt;
        return post;
    }

    // A report of the sample earthquake; image: its map's number, none when empty.
    static QString Report(int serial, const QString& image = QStringLiteral("0001"))
    {
        return quaketest::WithField(quaketest::WithField(SampleEewRecord(), 2, QString::number(serial)), 19, image);
    }

    testsupport::TempFolder FTemp;
    // How long the emulator keeps an idle connection open; a subclass may shorten it before SetUp.
    std::chrono::seconds FIdleClose{60};
    std::unique_ptr<emulator::TEmulator> FServer;
    emulator::TOAuthSettings FApp;
};

} // namespace tremlark::nettest
