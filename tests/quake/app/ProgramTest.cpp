// The Tremlark executable itself: started offscreen in a program folder of its own, one
// instance only, closed by the receiver's close message.
#include "AppTestSupport.h"
#include "EndsWithTest.h"

#include "RunDir.h"
#include "platform/PeerMessageSender.h"
#include "quake/link/PeerMessages.h"
#include "quake/link/ProgramNames.h"

#include <QFile>
#include <QProcess>

#include <filesystem>

namespace {

class ProgramTest : public apptest::AppTest
{
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        // AppDir is the folder the program was started from, so a link makes a program folder.
        std::filesystem::create_symlink(TREMLARK_EXE, FTemp / "Tremlark");
    }
    void TearDown() override
    {
        for (QProcess* process : {&FFirst, &FSecond}) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished();
            }
        }
        AppTest::TearDown();
    }
    void Start(QProcess& process, const QStringList& arguments = {})
    {
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        testsupport::EndsWithTest(process);
        process.start(AppFile(QStringLiteral("Tremlark")), arguments);
        ASSERT_TRUE(process.waitForStarted());
    }
    static bool Listening()
    {
        return std::filesystem::exists(platform::RunDir(tremlark::RunDirPrefix) / "TremlarkForSeismoor");
    }

    QProcess FFirst;
    QProcess FSecond;
};

TEST_F(ProgramTest, RunsAloneAndEndsOnTheCloseMessageWithTheSettingsWritten)
{
    Start(FFirst);
    ASSERT_TRUE(RunUntil([] { return Listening(); }));

    Start(FSecond);
    ASSERT_TRUE(FSecond.waitForFinished(30000));
    EXPECT_EQ(FSecond.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(FSecond.exitCode(), 0);
    EXPECT_EQ(FFirst.state(), QProcess::Running);

    platform::TPeerMessageSender sender(tremlark::PeerChannel());
    sender.Send(tremlark::peer_message::AreaCode, 999, 0);
    sender.Send(tremlark::peer_message::Close, 0, 0);
    ASSERT_TRUE(FFirst.waitForFinished(60000));
    EXPECT_EQ(FFirst.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(FFirst.exitCode(), 0);

    const QStringList lines = QString::fromLocal8Bit(ReadAppFile(QStringLiteral("Tremlark.ini")))
                                  .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    EXPECT_EQ(lines.size(), 42); // six section lines and thirty-six keys
    // The test's own block, never the receiver's, and the program says so.
    const QString block = QStringLiteral("TMMFileStringList.Create:The shared block is \"%1\", named by "
                                         "TREMLARK_SHARED_BLOCK, not the receiver's")
                              .arg(qEnvironmentVariable("TREMLARK_SHARED_BLOCK"));
    EXPECT_EQ(InfoLog(), (QStringList{block, QStringLiteral("From Seismoor:AreaCode Received"),
                                      QStringLiteral("From Seismoor:Close")}));
    EXPECT_FALSE(Listening());
}

TEST_F(ProgramTest, AnyFirstArgumentAdmitsASecondInstanceThatCannotOwnThePeerSocket)
{
    Start(FFirst);
    ASSERT_TRUE(RunUntil([] { return Listening(); }));

    // The socket has one owner, so the admitted instance runs without the receiver's messages.
    Start(FSecond, {QStringLiteral("x")});
    ASSERT_TRUE(RunUntil([this] {
        return !ErrorLog().filter(QStringLiteral("TMainForm.FormCreate:another program already listens")).isEmpty() ||
               FSecond.state() == QProcess::NotRunning;
    }));
    EXPECT_EQ(FSecond.state(), QProcess::Running);
    FSecond.kill();
    FSecond.waitForFinished();

    platform::TPeerMessageSender sender(tremlark::PeerChannel());
    sender.Send(tremlark::peer_message::Close, 0, 0);
    ASSERT_TRUE(FFirst.waitForFinished(60000));
    EXPECT_EQ(FFirst.exitCode(), 0);
    EXPECT_EQ(InfoLog().filter(QStringLiteral("From Seismoor")), QStringList{QStringLiteral("From Seismoor:Close")});
}

} // namespace
