#include "TestPostPage.h"

#include "PictureInfo.h"
#include "common/BoldText.h"
#include "common/FileSize.h"
#include "quake/TremlarkCommonUnit.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>

namespace tremlark::app {
namespace {

TTestPostPage::TPictureChooser& PictureChooser()
{
    static TTestPostPage::TPictureChooser chooser = [](QWidget* parent, const QString& folder, const QString& filter) {
        QFileDialog dialog(parent, QString(), folder, filter);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setSizeGripEnabled(true);
        return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty() ? dialog.selectedFiles().front()
                                                                                       : QString();
    };
    return chooser;
}

// The picture scaled to fit, proportions kept; the label centres it.
class TPictureView : public QLabel
{
public:
    TPictureView()
    {
        setAlignment(Qt::AlignCenter);
        setMinimumSize(1, 1);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    }
    void SetImage(const QImage& image)
    {
        FImage = image;
        Rescale();
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        Rescale();
    }

private:
    void Rescale()
    {
        if (!FImage.isNull())
            setPixmap(QPixmap::fromImage(FImage.scaled(size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    }
    QImage FImage;
};

} // namespace

void TTestPostPage::SetPictureChooser(TPictureChooser chooser)
{
    PictureChooser() = std::move(chooser);
}

TTestPostPage::TTestPostPage(QWidget* parent)
    : QWidget(parent), FText(new QPlainTextEdit), FPath(new QLineEdit),
      FFileSize(new QLabel(QStringLiteral("File Size="))), FImageSize(new QLabel(QStringLiteral("Image Size="))),
      FImageType(new QLabel(QStringLiteral("ImageType="))), FPicture(new TPictureView),
      FPost(new QPushButton(QStringLiteral("投稿"))), FBold(new QPushButton(QStringLiteral("太字"))),
      FClear(new QPushButton(QStringLiteral("クリア"))), FPictureButton(new QToolButton)
{
    FPictureButton->setText(QStringLiteral("…"));
    auto* bar = new QHBoxLayout;
    bar->addWidget(FBold);
    bar->addWidget(FClear);
    bar->addStretch();
    bar->addWidget(FPost);
    auto* pictureRow = new QHBoxLayout;
    pictureRow->addWidget(new QLabel(QStringLiteral("画像")));
    pictureRow->addWidget(FPath, 1);
    pictureRow->addWidget(FPictureButton);
    auto* labels = new QHBoxLayout;
    labels->addWidget(FFileSize);
    labels->addWidget(FImageSize);
    labels->addWidget(FImageType);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(FText);
    layout->addLayout(pictureRow);
    layout->addLayout(labels);
    layout->addWidget(FPicture, 1);

    connect(FPost, &QPushButton::clicked, this, &TTestPostPage::PostClicked);
    connect(FBold, &QPushButton::clicked, this, [this] { BoldClick(); });
    connect(FClear, &QPushButton::clicked, FText, &QPlainTextEdit::clear);
    connect(FPictureButton, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });
}

QString TTestPostPage::TweetText() const
{
    return FText->toPlainText().split(u'\n').join(QStringLiteral("\r\n"));
}

QString TTestPostPage::PicturePath() const
{
    return FPath->text();
}

bool TTestPostPage::IsAnimatedGif() const
{
    return FImageType->text().contains(QStringLiteral("Animated"), Qt::CaseInsensitive);
}

void TTestPostPage::BoldClick()
{
    QTextCursor cursor = FText->textCursor();
    if (!cursor.hasSelection())
        return;
    // The selection's own line breaks come back as U+2029; keep them as line breaks.
    const QString selected = cursor.selectedText().replace(QChar::ParagraphSeparator, u'\n');
    cursor.insertText(ToBoldText(selected));
    FText->setTextCursor(cursor);
}

void TTestPostPage::SpeedButton1Click()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    const QString path = PictureChooser()(this, folder, QtFileDialogFilter(PictureFilter));
    if (path.isEmpty()) {
        FPath->clear();
        FFileSize->setText(QStringLiteral("FileSize="));
        FImageSize->setText(QStringLiteral("ImageSize="));
        FImageType->setText(QStringLiteral("ImageType="));
        return;
    }
    try {
        FPath->setText(QFileInfo(path).absoluteFilePath());
        FFileSize->setText(QStringLiteral("FileSize=") + FormatFileSize(QFileInfo(path).size()));
        const TPictureInfo info = ReadPictureInfo(path);
        static_cast<TPictureView*>(FPicture)->SetImage(info.Image);
        FImageType->setText(info.ImageTypeLabel);
        FImageSize->setText(info.ImageSizeLabel);
    } catch (const std::exception& e) {
        WriteErrorLog(QStringLiteral("TOptionsForm.SpeedButton1Click"), QString::fromUtf8(e.what()));
    }
}

} // namespace tremlark::app
