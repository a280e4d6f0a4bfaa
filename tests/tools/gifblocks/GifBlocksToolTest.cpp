/*
 * Runs the gifblocks program as a child process and checks what its user sees: exit code, standard
 * output and standard error. Each test writes its GIFs into a temporary folder, passes their paths
 * as arguments and gets all three results back in one ToolRun. Exit code 0 goes with a listing, a
 * rewrite or the help text, 1 with a file that cannot be read or written, and 2 with wrong
 * arguments.
 */
#include "EndsWithTest.h"
#include "GifFixture.h"
#include "TempFolder.h"

#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

#include <string>

namespace {

struct ToolRun
{
    // -1 when the tool crashed, which none of the tests expects.
    int exitCode;
    std::string out;
    std::string err;
};

ToolRun Gifblocks(const QStringList& arguments)
{
    QProcess tool;
    testsupport::EndsWithTest(tool);
    tool.start(QStringLiteral(GIFBLOCKS_EXE), arguments);
    // While waiting, QProcess gathers both output streams, so the tool does not block on a full
    // pipe. A timeout marks the test as failed but does not stop it.
    EXPECT_TRUE(tool.waitForFinished(30000));
    return {tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1,
            tool.readAllStandardOutput().toStdString(), tool.readAllStandardError().toStdString()};
}

QString Q(const std::filesystem::path& path)
{
    return QString::fromStdString(path.string());
}

class GifBlocksToolTest : public ::testing::Test
{
protected:
    testsupport::TempFolder folder;
};

TEST_F(GifBlocksToolTest, ListsEveryBlockWithItsTextThenTheImageCount)
{
    GifFixture fixture = GifFixture::Animation(3);
    const ToolRun run = Gifblocks({Q(fixture.WriteTo(folder / "three.gif"))});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Searching backwards from position 0 can only match at the start, so this is a "starts with"
    // check.
    EXPECT_EQ(run.out.rfind("Header\nSignature: GIF\nVersion: 89a\n", 0), 0u) << run.out;
    EXPECT_NE(run.out.find("\n\nAppExtension\nApplication Extension Address: 0x00000013\n"), std::string::npos);
    EXPECT_NE(run.out.find("\n\nImageBlock(2)\nImage Block Address: "), std::string::npos);
    EXPECT_NE(run.out.find("\nData Length: 2\n\nTrailer\n\n"), std::string::npos);
    // The expected tail is 21 characters long: two line feeds, 18 for "ImageBlockCount: 3" and one
    // more line feed.
    EXPECT_EQ(run.out.substr(run.out.size() - 21), "\n\nImageBlockCount: 3\n");
    // Lines must end in a bare line feed; on Windows, text-mode output would put a carriage return
    // before each.
    EXPECT_EQ(run.out.find('\r'), std::string::npos);
    EXPECT_TRUE(run.err.empty());
}

TEST_F(GifBlocksToolTest, RewriteWritesTheReencodedFile)
{
    GifFixture fixture;
    // The raw 0x05 stands between two blocks and belongs to neither, so the expected file below is
    // the same chain without it.
    fixture.Header(1, 1, 0).Comment("kept").Image(0, 0).Raw({0x05}).Trailer();
    const auto out = folder / "out.gif";
    const ToolRun run = Gifblocks({Q(fixture.WriteTo(folder / "in.gif")), "--rewrite", Q(out)});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    GifFixture expected;
    expected.Header(1, 1, 0).Comment("kept").Image(0, 0).Trailer();
    EXPECT_EQ(ReadAll(out), expected.Bytes()) << "the stray byte is dropped";
}

// Three inputs fail on reading. In the last case the input is good, but the output's folder does
// not exist, so it is the saving that fails.
TEST_F(GifBlocksToolTest, FailuresGoToStandardErrorWithExitOne)
{
    const auto gif = GifFixture::Animation(1).WriteTo(folder / "one.gif");
    const auto empty = GifFixture().WriteTo(folder / "empty.gif");
    const struct
    {
        QStringList arguments;
        const char* message;
    } cases[] = {
        {{Q(folder / "missing.gif")}, "cannot read"},
        {{Q(folder.Path())}, "cannot read"},
        {{Q(empty)}, "holds no GIF blocks"},
        {{Q(gif), "--rewrite", Q(folder / "no-folder" / "out.gif")}, "TAnimatedGifClass.SaveData: "},
    };
    for (const auto& c : cases) {
        const ToolRun run = Gifblocks(c.arguments);
        EXPECT_EQ(run.exitCode, 1) << c.message;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
}

TEST_F(GifBlocksToolTest, WrongArgumentsPrintUsageWithExitTwo)
{
    const QString gif = Q(GifFixture::Animation(1).WriteTo(folder / "one.gif"));
    // In turn: no file, two files, an option without its value, an unknown option, and an option
    // given twice.
    const QStringList cases[] = {
        {}, {gif, gif}, {gif, "--rewrite"}, {gif, "--verbose"}, {gif, "--rewrite", "a.gif", "--rewrite", "b.gif"}};
    for (const QStringList& arguments : cases) {
        const ToolRun run = Gifblocks(arguments);
        EXPECT_EQ(run.exitCode, 2) << arguments.join(' ').toStdString();
        EXPECT_NE(run.err.find("usage: gifblocks FILE [--rewrite OUT]"), std::string::npos);
        EXPECT_TRUE(run.out.empty());
    }
}

TEST_F(GifBlocksToolTest, HelpPrintsUsageOnStandardOutputWithExitZero)
{
    const QString gif = Q(GifFixture::Animation(1).WriteTo(folder / "one.gif"));
    // Help wins even when a file is named as well.
    const QStringList cases[] = {{"--help"}, {"-h"}, {gif, "--help"}};
    for (const QStringList& arguments : cases) {
        const ToolRun run = Gifblocks(arguments);
        EXPECT_EQ(run.exitCode, 0) << arguments.join(' ').toStdString();
        EXPECT_EQ(run.out.rfind("usage: gifblocks FILE [--rewrite OUT]", 0), 0u) << run.out;
        EXPECT_TRUE(run.err.empty()) << run.err;
    }
}

} // namespace
