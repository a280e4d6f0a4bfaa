// The "Tools" tab against the emulator: tweets with and without media, the media chooser, the
// account query, rate limits, bold letters, the scope chooser and screenshots.
#include "QuillbenchTestSupport.h"

#include "GifFixture.h"
#include "QuillbenchProgram.h"
#include "TwitterAuthorizeUnit.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTextCursor>

#include <cstdlib>

using namespace quillbench::app;

namespace quillbenchtest {
namespace {

// Each case begins on the "Tools" tab with the emulator's credentials set and both flows
// authorised, so a failure in either flow shows up here as well.
class ComposerTest : public QuillbenchTest
{
protected:
    void SetUp() override
    {
        QuillbenchTest::SetUp();
        StartProgram();
        // The credentials have to be in place before the flows, which sign in with them; the tab
        // is chosen last because the flows work on other tabs.
        SetEmulatorCredentials();
        AuthorizePin();
        AuthorizePkce(true);
        SelectTab(3);
    }

    void Write(const QString& text) const
    {
        Click("Button15");
        Control<QPlainTextEdit>("Memo2")->setPlainText(text);
    }

    // Posts and waits for the service's answer in the log; the tweet body the emulator received.
    std::string PostAndWait() const
    {
        // Both counts are taken before the click, since the emulator's record and the log keep
        // what earlier posts left there.
        const std::size_t before = FEmulator->RequestsTo("/2/tweets").size();
        const qsizetype logBefore = LogLines().size();
        Click("Button10");
        // Looking at the last line alone is not enough: the previous post's answer may still be
        // there, so the log must also have grown.
        EXPECT_TRUE(RunUntil([this, logBefore] {
            const QStringList lines = LogLines();
            return lines.size() > logBefore && lines.back().contains(QStringLiteral("\"data\""));
        })) << LogLines().join(u'\n').toStdString();
        const auto tweets = FEmulator->RequestsTo("/2/tweets");
        EXPECT_EQ(tweets.size(), before + 1);
        // A failed EXPECT does not stop the function, so the empty case is handled here; back() on
        // an empty list would be undefined.
        return tweets.empty() ? std::string() : tweets.back().Body;
    }
};

// One program run posts four times in a row, so each step starts from the media and labels the
// previous one left. The order matters: the text post must come before any file is chosen, as its
// body may not mention media.
TEST_F(ComposerTest, PostsTextPictureAnimatedGifAndVideo)
{
    // Text only.
    Write(QStringLiteral("first line\nsecond line"));
    std::string body = PostAndWait();
    // The memo's single line feed is expected as CR LF; in the raw string the backslashes are
    // literal, matching the JSON escapes in the body.
    EXPECT_NE(body.find(R"("text":"first line\r\nsecond line")"), std::string::npos) << body;
    EXPECT_EQ(body.find("media"), std::string::npos) << body;

    // A picture: type, size and preview; the tweet carries its media id.
    const QString png = AppFolder() + QStringLiteral("/picture.png");
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(png));
    ChooseMedia(png);
    ASSERT_TRUE(RunUntil([this, &png] { return Text("Edit17") == png; }));
    EXPECT_EQ(Text("Label34"), QStringLiteral("image/png"));
    EXPECT_TRUE(Text("Label32").startsWith(QStringLiteral("Size="))) << Text("Label32").toStdString();
    EXPECT_TRUE(Text("Label32").endsWith(QStringLiteral("KB")));
    EXPECT_FALSE(Control<QLabel>("Image1")->pixmap().isNull());
    Write(QStringLiteral("with a picture"));
    body = PostAndWait();
    EXPECT_NE(body.find("\"media_ids\""), std::string::npos) << body;

    // An animated GIF: frame count logged directly, " Animated Gif" shown, posted in chunks.
    const QString gif = AppFolder() + QStringLiteral("/moving.gif");
    GifFixture::Animation(12).WriteTo(gif.toStdString());
    ChooseMedia(gif);
    ASSERT_TRUE(RunUntil([this] { return Text("Label32").endsWith(QStringLiteral(" Animated Gif")); }))
        << Text("Label32").toStdString();
    EXPECT_TRUE(LogLines().contains(QStringLiteral("Gif frame count: 12"))) << LogLines().join(u'\n').toStdString();
    EXPECT_EQ(Text("Label34"), QStringLiteral("image/gif"));
    EXPECT_TRUE(Program().MainForm().IsAnimatedGif());
    // Compared as a difference, because the emulator's record of this address runs on through the
    // whole case.
    const std::size_t uploadsBefore = FEmulator->RequestsTo("/1.1/media/upload.json").size();
    Write(QStringLiteral("with an animated GIF"));
    body = PostAndWait();
    EXPECT_NE(body.find("\"media_ids\""), std::string::npos) << body;
    EXPECT_GE(FEmulator->RequestsTo("/1.1/media/upload.json").size(), uploadsBefore + 3); // INIT, APPEND, FINALIZE

    // A video: the page reports its length and size through the gate.
    const QString mp4 = QString::fromLocal8Bit(std::getenv("WRENPOST_TEST_DATA")) + QStringLiteral("/clip.mp4");
    ChooseMedia(mp4);
    ASSERT_TRUE(RunUntil([this] { return Text("Label32").contains(QStringLiteral(", Len=")); }))
        << Text("Label32").toStdString();
    // These figures belong to clip.mp4 in the test data folder; another clip there means new
    // values here and in the browser label below.
    EXPECT_EQ(Text("Label32"), QStringLiteral("Size=2.3KB, Len=1.5s, W=64, H=48"));
    EXPECT_EQ(BrowserControl<QLabel>("Label2")->text(), QStringLiteral("Len=1.5s, W=64, H=48"));
    EXPECT_EQ(Text("Label34"), QStringLiteral("video/mp4"));
    // The preview and the animated flag left by the GIF must be reset when a video is chosen.
    EXPECT_TRUE(Control<QLabel>("Image1")->pixmap().isNull());
    EXPECT_FALSE(Program().MainForm().IsAnimatedGif());
    Write(QStringLiteral("with a video"));
    body = PostAndWait();
    EXPECT_FALSE(BrowserWindow()->isVisible()); // posting hides the browser
    EXPECT_NE(body.find("\"media_ids\""), std::string::npos) << body;

    // Rate limits of the last post, appended without a stamp.
    const qsizetype before = LogLines().size();
    Click("Button12");
    // Read straight after the click with no waiting, so the button has to append its lines before
    // it returns.
    const QStringList lines = LogLines();
    ASSERT_GT(lines.size(), before);
    EXPECT_TRUE(lines.mid(before).join(u'\n').contains(QStringLiteral("limit"), Qt::CaseInsensitive))
        << lines.mid(before).join(u'\n').toStdString();

    // The clear button empties the path and the preview only.
    Click("ClearEditButton1");
    EXPECT_EQ(Text("Edit17"), QString());
    EXPECT_TRUE(Text("Label32").contains(QStringLiteral("Len=")));
}

TEST_F(ComposerTest, AboutMeBoldScopesAndScreenshots)
{
    Click("Button8");
    ASSERT_TRUE(RunUntil([this] { return !Text("Edit14").isEmpty(); }));
    EXPECT_TRUE(Text("Edit14").contains(QStringLiteral("username=wrenpost_tester"))) << Text("Edit14").toStdString();

    // Bold: "Ab9" becomes three bold code points; the blank and the accented letter stay.
    auto* memo = Control<QPlainTextEdit>("Memo2");
    memo->setPlainText(QStringLiteral("Ab9 \u00E9"));
    QTextCursor cursor = memo->textCursor();
    cursor.setPosition(0);
    cursor.setPosition(5, QTextCursor::KeepAnchor);
    memo->setTextCursor(cursor);
    Click("Button14");
    const QString bold = memo->toPlainText();
    EXPECT_EQ(bold, QString::fromUcs4(U"\U0001D5D4\U0001D5EF\U0001D7F5 \u00E9"));
    // Each bold character lies outside the basic plane and takes two UTF-16 units: 3 * 2 + blank +
    // accented letter = 8, which is also where the cursor must end up.
    EXPECT_EQ(bold.size(), 8);
    EXPECT_EQ(memo->textCursor().position(), 8);
    Click("Button14"); // no selection now
    EXPECT_EQ(memo->toPlainText(), bold);

    // The scope chooser: open on two scopes with two blanks between them, then Apply and Cancel.
    SelectTab(2);
    auto* scopes = Control<QLineEdit>("Edit6");
    // The doubled blank must not yield an empty scope, and the capitals must still tick the
    // "users.read" row.
    scopes->setText(QStringLiteral("tweet.read  USERS.read"));
    Click("EllipsesEditButton1");
    auto* overlay = Control<QWidget>("Rectangle12");
    ASSERT_TRUE(overlay->isVisible());
    EXPECT_EQ(overlay->geometry(), MainWindow()->rect());
    auto* grid = Control<QTableWidget>("StringGrid1");
    ASSERT_EQ(grid->rowCount(), 18);
    EXPECT_EQ(grid->item(8, 1)->text(), QStringLiteral("mute.read"));
    EXPECT_EQ(grid->item(8, 2)->text(), QStringLiteral("Accounts you\u2019ve muted."));
    EXPECT_EQ(grid->item(17, 2)->text(), QStringLiteral("Bookmark and remove Bookmarks from Tweets"));
    QStringList checked;
    // Column 0 holds the tick, column 1 the scope and column 2 its description; the ticked scopes
    // are gathered in row order.
    for (int row = 0; row < grid->rowCount(); ++row)
        if (grid->item(row, 0)->checkState() == Qt::Checked)
            checked << grid->item(row, 1)->text();
    EXPECT_EQ(checked, (QStringList{QStringLiteral("tweet.read"), QStringLiteral("users.read")}));
    grid->item(6, 0)->setCheckState(Qt::Checked); // offline.access
    Click("Button9");
    EXPECT_FALSE(overlay->isVisible());
    // Applying writes the scopes anew with the grid's spelling and single blanks, so the capitals
    // and the doubled blank are gone.
    EXPECT_EQ(scopes->text(), QStringLiteral("tweet.read users.read offline.access"));
    Click("EllipsesEditButton1");
    for (int row = 0; row < grid->rowCount(); ++row)
        grid->item(row, 0)->setCheckState(Qt::Unchecked);
    // Cancel drops the cleared ticks and leaves the field as it was; the same clearing followed by
    // Apply, below, empties it.
    Click("Button11");
    EXPECT_EQ(scopes->text(), QStringLiteral("tweet.read users.read offline.access"));
    Click("EllipsesEditButton1");
    for (int row = 0; row < grid->rowCount(); ++row)
        grid->item(row, 0)->setCheckState(Qt::Unchecked);
    Click("Button9");
    EXPECT_EQ(scopes->text(), QString());

    // Two screenshots within one second leave one picture of the tab control.
    const QDir shots(AppFolder() + QStringLiteral("/ScreenShot"));
    // The check needs both clicks within one clock second. If the second changes between the two
    // readings, the pictures are deleted and the pair is tried again, up to three times; should
    // the last attempt miss too, the folder is gone and the file count below fails with 0.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const qint64 second = QDateTime::currentSecsSinceEpoch();
        Click("SpeedButton1");
        Click("SpeedButton1");
        if (QDateTime::currentSecsSinceEpoch() == second)
            break;
        QDir(shots).removeRecursively();
    }
    const QStringList files = shots.entryList({QStringLiteral("*.png")}, QDir::Files);
    ASSERT_EQ(files.size(), 1) << files.join(u' ').toStdString();
    // The name is eight digits, a dash and six digits, and two shots in the same second must end
    // up as one file.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{8}-\\d{6}\\.png$")).match(files[0]).hasMatch());
    const QImage shot(shots.filePath(files[0]));
    // The picture is measured in device pixels and the widget in logical ones, hence the factor.
    EXPECT_EQ(shot.size(), Control<QWidget>("TabControl1")->size() * shot.devicePixelRatio());
}

} // namespace
} // namespace quillbenchtest
