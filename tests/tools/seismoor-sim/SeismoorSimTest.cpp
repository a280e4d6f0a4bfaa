/*
 * Runs simulator scripts inside the test process against a shared block, with a socket listener
 * standing in for the posting program. A script's effects are checked in three places: the texts
 * in the block, the messages the listener received and the lines on the error stream. The PNG
 * encoder is checked by decoding its output with Qt, and the built program is started through the
 * shell for its exit codes and usage text. Tests that expect messages must create the listener
 * before they run the script.
 */
#include "ShmTestSupport.h"

#include "PngWriter.h"
#include "RunDir.h"
#include "SeismoorSim.h"
#include "SocketListener.h"
#include "quake/link/ProgramNames.h"

#include <QColor>
#include <QImage>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace {

using shmtest::NamedList;

// The posting program's end of the peer socket.
class Listener : public testsupport::SocketListener
{
public:
    // The path has to match the one the sender uses, or its messages are reported as not
    // delivered.
    Listener() : SocketListener(platform::RunDir(tremlark::RunDirPrefix) / "TremlarkForSeismoor") {}
};

class SeismoorSimTest : public shmtest::ShmTest
{
protected:
    // Runs a script against this test's block; answers what went to the error stream.
    std::string RunScript(const std::string& script)
    {
        // Each call makes a new simulator, but the block belongs to the fixture, so texts added by
        // one script are still there for the next.
        std::istringstream input(script);
        std::ostringstream errors;
        platform::TPeerMessageSender sender(tremlark::PeerChannel());
        seismoorsim::TSeismoorSim(FWriter, sender, FTemp.Path(), errors).Run(input);
        return errors.str();
    }

    NamedList FWriter{true, Name};
};

TEST_F(SeismoorSimTest, ScriptFillsTheBlockAndSendsTheMessagesInOrder)
{
    Listener listener;
    NamedList reader(false, Name);
    // The first line ends in CR LF and the others in LF, and the empty line is skipped without an
    // error. All ten commands must pass in one run.
    const std::string errors = RunScript("add 0,1,01,20240301090500,震度\r\n"
                                         "add 5,2,東京都 千葉県\n"
                                         "data\n"
                                         "areacode 350\n"
                                         "conditions 10 7 2\n"
                                         "\n"
                                         "show\n"
                                         "sleep 1\n"
                                         "clear\n"
                                         "close\n");
    EXPECT_EQ(errors, "");
    // Each line is a message number and its two values. add and sleep send nothing, which leaves
    // six messages. The first value of conditions packs two 16-bit numbers: 7 * 65536 + 10 =
    // 458762, with the flags 2 as the second value.
    EXPECT_EQ(listener.Received(), "1087 0 0\n"
                                   "1089 350 0\n"
                                   "1092 458762 2\n"
                                   "1086 0 0\n"
                                   "1091 0 0\n"
                                   "1088 0 0\n");
    // clear empties the list as well as sending its message, and this second view of the block
    // sees it.
    EXPECT_EQ(reader.Count(), 0);

    RunScript("add 0,1,01,20240301090500,震度\r\nadd 5,2,東京都 千葉県\n");
    EXPECT_EQ(reader.Count(), 2);
    // The CR of the script line must not end up in the stored text.
    EXPECT_EQ(reader.GetString(0), QStringLiteral("0,1,01,20240301090500,震度"));
    EXPECT_EQ(reader.GetString(1), QStringLiteral("5,2,東京都 千葉県"));
}

TEST_F(SeismoorSimTest, NumbersAtTheirLimitsGoOutUnchanged)
{
    Listener listener;
    // Hexadecimal is accepted, so 0x3E7 goes out as 999. 4294967295 is the largest 32-bit value,
    // and 65535 in both halves of conditions packs to the same number, which would show as -1 if
    // it were treated as signed.
    EXPECT_EQ(RunScript("areacode 0x3E7\n"
                        "areacode 1000\n"
                        "areacode 4294967295\n"
                        "conditions 65535 65535 0xFFFFFFFF\n"
                        "conditions 0 0 0\n"),
              "");
    EXPECT_EQ(listener.Received(), "1089 999 0\n"
                                   "1089 1000 0\n"
                                   "1089 4294967295 0\n"
                                   "1092 4294967295 4294967295\n"
                                   "1092 0 0\n");
}

TEST_F(SeismoorSimTest, BadCommandsAreReportedAndChangeNothing)
{
    Listener listener;
    // Each command comes with the start of its message. The numbers lie just outside their ranges:
    // -1 and 4294967296 for 32 bits, 65536 for 16. "0x" has a prefix but no digits, and the last
    // image number is refused for its 33 characters.
    const std::pair<const char*, const char*> cases[] = {
        {"bogus", "seismoor-sim: bogus: unknown command"},
        {"ADD 0,1", "seismoor-sim: ADD: unknown command"},
        {"add", "seismoor-sim: add: empty record"},
        {"areacode", "seismoor-sim: areacode: expected one number"},
        {"areacode x", "seismoor-sim: areacode: expected one number"},
        {"areacode -1", "seismoor-sim: areacode: expected one number"},
        {"areacode 4294967296", "seismoor-sim: areacode: expected one number"},
        {"areacode 1 2", "seismoor-sim: areacode: expected one number"},
        {"conditions 1 2", "seismoor-sim: conditions: expected conditions MAG SHINDO FLAGS"},
        {"conditions 65536 0 0", "seismoor-sim: conditions: expected conditions MAG SHINDO FLAGS"},
        {"conditions 0 0x 0", "seismoor-sim: conditions: expected conditions MAG SHINDO FLAGS"},
        {"sleep soon", "seismoor-sim: sleep: expected one number"},
        {"image", "seismoor-sim: image: expected one image number"},
        {"image ../12", "seismoor-sim: image: image number must be"},
        {"image a/b", "seismoor-sim: image: image number must be"},
        {"image C:12", "seismoor-sim: image: image number must be"},
        {"image 123456789012345678901234567890123", "seismoor-sim: image: image number must be"},
    };
    // Taken before the scripts, so that the comparison after the loop shows any byte a refused
    // command changed.
    const QByteArray before = BlockBytes();
    for (const auto& [command, message] : cases) {
        const std::string errors = RunScript(std::string(command) + "\n");
        // rfind with position 0 looks at the start alone, so this checks that the output begins
        // with the message, whatever detail follows.
        EXPECT_EQ(errors.rfind(message, 0), 0u) << command << " gave: " << errors;
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << command;
    }
    EXPECT_FALSE(listener.Pending());
    EXPECT_EQ(BlockBytes(), before);
    // No folder either: an image number is checked before anything is created on disk.
    EXPECT_FALSE(std::filesystem::exists(FTemp / "UpImages"));
    EXPECT_FALSE(std::filesystem::exists(FTemp.Path().parent_path() / "12"));
}

TEST_F(SeismoorSimTest, MissingListenerIsReportedAndTheScriptGoesOn)
{
    // No listener exists in this test, so data and show both fail. "second" must still be stored,
    // which shows that a failed message does not stop the script.
    const std::string errors = RunScript("add first\ndata\nadd second\nshow\n");
    const std::string where = (platform::RunDir(tremlark::RunDirPrefix) / "TremlarkForSeismoor").string();
    EXPECT_NE(errors.find("seismoor-sim: data: message not delivered: nothing listens at " + where), std::string::npos)
        << errors;
    EXPECT_NE(errors.find("seismoor-sim: show: message not delivered"), std::string::npos) << errors;
    EXPECT_EQ(NamedList(false, Name).GetString(1), QStringLiteral("second"));
}

TEST_F(SeismoorSimTest, FullListIsReported)
{
    std::string script;
    // The list takes 31 texts, so of the records 0 to 31 the last one is dropped, with exactly one
    // error line.
    for (int i = 0; i < 32; ++i)
        script += "add record " + std::to_string(i) + "\n";
    const std::string errors = RunScript(script);
    EXPECT_EQ(errors, "seismoor-sim: add: the list already holds 31 texts; record dropped (use clear)\n");
    EXPECT_EQ(NamedList(false, Name).Count(), 31);
}

TEST_F(SeismoorSimTest, ImageCommandWritesAValidPngUnderUpImages)
{
    // Number 12 is written twice. The second run of the command replaces the file without
    // complaint, which is why two files are counted at the end. Letters, digits, "-" and "_" are
    // all allowed in a number.
    EXPECT_EQ(RunScript("image 12\nimage 20240301-a_b\nimage 12\n"), "");
    const auto folder = FTemp / "UpImages";
    QImage first(QString::fromStdString((folder / "Img12.png").string()));
    QImage second(QString::fromStdString((folder / "Img20240301-a_b.png").string()));
    // Reading pixels needs a decoded image, so a failed load has to end the test here.
    ASSERT_FALSE(first.isNull());
    ASSERT_FALSE(second.isNull());
    EXPECT_EQ(first.size(), QSize(48, 32));
    EXPECT_NE(first.pixel(0, 0), second.pixel(0, 0)) << "pictures of different reports should differ";
    // Column 24 is the middle of the 48 pixel width and is red in the top row.
    EXPECT_EQ(QColor(first.pixel(24, 0)), QColor(Qt::red));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 2);
}

TEST(PngWriterTest, PixelsSurviveEncodingExactly)
{
    // Two rows of three pixels at three bytes each, 18 in all. The values include both ends of the
    // byte range, so a sign or rounding slip would show.
    const std::vector<std::uint8_t> rgb = {255, 0, 0, 0,   255, 0,   0,   0,  255, //
                                           1,   2, 3, 250, 251, 252, 128, 64, 32};
    const std::string png = seismoorsim::EncodePng(3, 2, rgb);
    QImage image;
    ASSERT_TRUE(image.loadFromData(reinterpret_cast<const uchar*>(png.data()), static_cast<int>(png.size()), "PNG"));
    ASSERT_EQ(image.size(), QSize(3, 2));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            // Rows follow each other without padding. Pixel (1, 1) starts at (1 * 3 + 1) * 3 = 12,
            // where the value is 250.
            const std::size_t i = static_cast<std::size_t>((y * 3 + x) * 3);
            EXPECT_EQ(image.pixel(x, y), qRgb(rgb[i], rgb[i + 1], rgb[i + 2])) << x << "," << y;
        }

    // A damaged checksum must make the file unreadable, so the checksums above were right.
    std::string damaged = png;
    // The offset is 29: 8 bytes of signature, 8 for the chunk's length and type, then 13 bytes of
    // header data.
    damaged[8 + 8 + 13] ^= 0x01; // first byte of the IHDR checksum
    QImage broken;
    EXPECT_FALSE(
        broken.loadFromData(reinterpret_cast<const uchar*>(damaged.data()), static_cast<int>(damaged.size()), "PNG"));
    // A 2 by 2 picture needs 12 bytes and 18 are given. The size must fit exactly, so surplus
    // bytes are refused too.
    EXPECT_THROW(seismoorsim::EncodePng(2, 2, rgb), std::invalid_argument);
}

TEST(SeismoorSimProgramTest, BadArgumentsShowUsage)
{
    for (const char* arguments : {"--bogus", "--app-dir", "extra"}) {
        // With /dev/null as input, a program that took the arguments by mistake would reach the
        // end of its script at once instead of waiting for one.
        const std::string command = std::string(SEISMOOR_SIM_PATH) + " " + arguments + " </dev/null 2>/dev/null";
        const int status = std::system(command.c_str());
        // The exit code has a meaning only after a normal exit, so a crash must be ruled out
        // first.
        ASSERT_TRUE(WIFEXITED(status)) << arguments;
        EXPECT_EQ(WEXITSTATUS(status), 2) << arguments;
    }
}

// Asked for, the usage is the result: on stdout with 0. It ends before the shared block is opened.
TEST(SeismoorSimProgramTest, HelpPrintsUsageOnStandardOutput)
{
    // The shell splits the last entry into two arguments, so help must also win when another
    // option comes before it.
    for (const char* arguments : {"--help", "-h", "--test --help"}) {
        const std::string command = std::string(SEISMOOR_SIM_PATH) + " " + arguments + " </dev/null 2>/dev/null";
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string out;
        char buffer[256];
        // Reading goes on to the end of the output before pclose, so the program is not cut off
        // while it still writes.
        while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
            out.append(buffer, n);
        const int status = pclose(pipe);
        ASSERT_TRUE(WIFEXITED(status)) << arguments;
        EXPECT_EQ(WEXITSTATUS(status), 0) << arguments;
        EXPECT_EQ(out.rfind("usage: seismoor-sim [--test] [--app-dir DIR]", 0), 0u) << out;
    }
}

} // namespace
