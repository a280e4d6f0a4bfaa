// The test-post page: picture choice and its labels, bold letters, clearing.
#include "AppTestSupport.h"

#include "PictureInfo.h"
#include "TestPostPage.h"

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QToolButton>

using namespace tremlark::app;

namespace {

// Choose stores FAnswer and clicks the button, and the page then gets that path from the chooser
// as if a user had picked it in a dialog.
class TestPostPageTest : public apptest::AppTest
{
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        TTestPostPage::SetPictureChooser([this](QWidget*, const QString&, const QString& filter) {
            FFilter = filter;
            return FAnswer;
        });
        FPage = std::make_unique<TTestPostPage>();
    }
    void TearDown() override
    {
        FPage.reset();
        // The chooser is static and its lambda holds a pointer to this fixture, so it has to be
        // cleared here or it would outlive the test it points into.
        TTestPostPage::SetPictureChooser({});
        AppTest::TearDown();
    }
    // The format argument decides the encoding; the name only gives the path. A failed save marks
    // the test as failed but still returns the path.
    QString Picture(const char* name, const char* format, QSize size) const
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::red);
        const QString path = AppFile(QString::fromLatin1(name));
        EXPECT_TRUE(image.save(path, format));
        return path;
    }
    void Choose(const QString& path)
    {
        FAnswer = path;
        FPage->PictureButton()->click();
    }
    // The order is fixed, because the tests pick single labels by index: 0 file size, 1 image
    // size, 2 type.
    QStringList Labels() const
    {
        return {FPage->FileSizeLabel()->text(), FPage->ImageSizeLabel()->text(), FPage->ImageTypeLabel()->text()};
    }

    std::unique_ptr<TTestPostPage> FPage;
    QString FAnswer;
    QString FFilter;
};

TEST_F(TestPostPageTest, PicturesAreLabelledAndASingleFrameGifCountsAsAnimated)
{
    // A fresh page says "File Size=" with a space, while the text written after a choice has none,
    // so the two expectations differ.
    EXPECT_EQ(Labels(),
              (QStringList{QStringLiteral("File Size="), QStringLiteral("Image Size="), QStringLiteral("ImageType=")}));
    const QString png = Picture("a.png", "PNG", {30, 20});
    Choose(png);
    EXPECT_EQ(FPage->PicturePath(), png);
    EXPECT_TRUE(Labels()[0].startsWith(QStringLiteral("FileSize=")));
    EXPECT_EQ(Labels()[1], QStringLiteral("ImageSize=30x20"));
    EXPECT_EQ(Labels()[2], QStringLiteral("ImageType=Png"));
    EXPECT_FALSE(FPage->IsAnimatedGif());
    // The chooser stored the filter during the click in Choose, so this can only be checked after
    // a choice.
    EXPECT_TRUE(FFilter.startsWith(QStringLiteral("すべて (*.gif *.jpg *.jpeg *.png);;GIF 画像 (*.gif)")));

    // Qt writes no GIF: a one-frame GIF89a by hand.
    WriteAppFile(QStringLiteral("b.gif"), QByteArray::fromHex("474946383961010001008000"
                                                              "00ffffff0000002c00000000"
                                                              "010001000002024401003b"));
    Choose(AppFile(QStringLiteral("b.gif")));
    EXPECT_EQ(Labels()[1], QStringLiteral("ImageSize=1x1"));
    EXPECT_EQ(Labels()[2], QStringLiteral("ImageType=AnimatedGif"));
    EXPECT_TRUE(FPage->IsAnimatedGif());

    Choose(Picture("c.jpg", "JPEG", {8, 6}));
    EXPECT_EQ(Labels()[2], QStringLiteral("ImageType=Jpeg"));
    // A still picture chosen right after the GIF must leave a pixmap in the view.
    EXPECT_FALSE(FPage->PictureView()->pixmap().isNull());
}

TEST_F(TestPostPageTest, CancelEmptiesThePathAndANonPictureIsLogged)
{
    Choose(Picture("a.png", "PNG", {30, 20}));
    WriteAppFile(QStringLiteral("not.png"), "plain text");
    Choose(AppFile(QStringLiteral("not.png")));
    // The count covers the whole log, so it also shows that the good picture before logged nothing
    // under this tag.
    EXPECT_EQ(ErrorLog().filter(QStringLiteral("TOptionsForm.SpeedButton1Click:")).size(), 1);
    EXPECT_EQ(Labels()[1], QStringLiteral("ImageSize=30x20")); // kept from the last picture

    // An empty answer from the chooser stands for a cancelled dialog.
    Choose(QString());
    EXPECT_EQ(FPage->PicturePath(), QString());
    EXPECT_EQ(Labels(),
              (QStringList{QStringLiteral("FileSize="), QStringLiteral("ImageSize="), QStringLiteral("ImageType=")}));
    EXPECT_FALSE(FPage->PictureView()->pixmap().isNull()); // the old picture stays in view
}

TEST_F(TestPostPageTest, BoldConvertsTheSelectionOnlyAndClearEmpties)
{
    FPage->TextBox()->setPlainText(QStringLiteral("ab cd\nef"));
    FPage->BoldButton()->click(); // nothing selected
    // Without a selection the letters stay plain; the line break still comes out as CR LF.
    EXPECT_EQ(FPage->TweetText(), QStringLiteral("ab cd\r\nef"));

    QTextCursor cursor = FPage->TextBox()->textCursor();
    // Positions 3 to 7 cover "cd", the line break and "e"; the "f" at 7 is outside and stays
    // plain.
    cursor.setPosition(3);
    cursor.setPosition(7, QTextCursor::KeepAnchor);
    FPage->TextBox()->setTextCursor(cursor);
    FPage->BoldButton()->click();
    EXPECT_EQ(FPage->TweetText(), QStringLiteral("ab 𝗰𝗱\r\n𝗲f"));
    EXPECT_FALSE(FPage->TextBox()->textCursor().hasSelection());
    // A bold letter lies outside the BMP and takes two UTF-16 units: three letters make 6, the
    // line break 1, so the cursor ends at 10.
    EXPECT_EQ(FPage->TextBox()->textCursor().position(), 3 + 7);

    FPage->ClearButton()->click();
    EXPECT_EQ(FPage->TweetText(), QString());
}

TEST(PictureFormatNames, EveryDecodedFormatHasItsName)
{
    const std::vector<std::pair<const char*, const char*>> names{
        {"bmp", "Bitmap"}, {"png", "Png"}, {"jpeg", "Jpeg"}, {"tiff", "Tiff"}, {"jxr", "WMPhoto"}, {"webp", "その他"}};
    // The format is printed on failure, since the line number is the same for every pair.
    for (const auto& [format, name] : names)
        EXPECT_EQ(PictureFormatName(format), QString::fromUtf8(name)) << format;
}

} // namespace
