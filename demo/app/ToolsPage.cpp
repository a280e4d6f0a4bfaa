/*
 * Builds the page for trying out the API client: an address row, a profile row, a post with text
 * and media, and a log. ChooseMedia records the path and FIsAnimatedGif, which PostTweet later
 * passes on with the text. For a video it emits VideoChosen instead of drawing a preview, and
 * AddVideoMetaData completes the size line when the report comes in. Results of client calls
 * arrive in callbacks that do nothing once the page is gone. The constructor connects none of the
 * buttons.
 */
#include "ToolsPage.h"

#include "PageControls.h"
#include "common/BoldText.h"
#include "common/FileSize.h"
#include "demo/GifFrameCount.h"
#include "wrenpost2/ServiceHosts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardPaths>
#include <QToolButton>
#include <QVBoxLayout>

#include <stdexcept>

#ifndef WRENPOST_PORTAL_HOST
// The build can define another host. It has to be a string literal, because it is joined to the
// path at compile time.
#define WRENPOST_PORTAL_HOST "https://developer.twitter.com"
#endif

namespace quillbench::app {
namespace {

constexpr int BarHeight = 32;
constexpr int MediaRowHeight = 160;
const QString MediaFilter = QStringLiteral("image files|*.png;*.jpg;*.jpeg;*.gif|video files|*.mp4");

// The filter text of the design ("name|patterns|name|patterns", patterns split by ";") in Qt's form.
QStringList DialogFilters(const QString& filter)
{
    // Walks the parts in pairs: "image files|*.png;*.gif" becomes "image files (*.png *.gif)". A
    // last name without patterns is dropped, because i + 1 would run past the end.
    const QStringList parts = filter.split(u'|');
    QStringList filters;
    for (int i = 0; i + 1 < parts.size(); i += 2)
        filters << parts[i] + QStringLiteral(" (") + QString(parts[i + 1]).replace(u';', u' ') + u')';
    return filters;
}

// Where the media dialog starts: the shared Pictures folder on Windows, the user's elsewhere.
QString MediaFolder()
{
#ifdef _WIN32
    // When the variable is unset or empty, the user's own folder is used, as on other systems.
    const QString shared = qEnvironmentVariable("PUBLIC");
    if (!shared.isEmpty())
        return shared + QStringLiteral("/Pictures");
#endif
    return QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
}

// A row of buttons and labels above one half of the media row.
QWidget* NewBar(QWidget* parent, QHBoxLayout* bar)
{
    auto* widget = new QWidget(parent);
    widget->setFixedHeight(BarHeight);
    // The widget takes over the layout and becomes the parent of the buttons and labels in it,
    // which were created as children of the page.
    widget->setLayout(bar);
    bar->setContentsMargins(0, 0, 0, 0);
    return widget;
}

} // namespace

TToolsPage::TToolsPage(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(4);

    auto* row1 = new QHBoxLayout;
    FButton6 = NewButton(this, QStringLiteral("Button6"), QStringLiteral("Navigate"));
    FComboEdit1 = new QComboBox(this);
    FComboEdit1->setObjectName(QStringLiteral("ComboEdit1"));
    // The listed addresses are only suggestions: NavigateAddress returns the current text, so a
    // typed address works as well.
    FComboEdit1->setEditable(true);
    FComboEdit1->addItem(QString::fromStdString(wrenpost::SiteHost()) + QStringLiteral("/home"));
    FComboEdit1->addItem(QStringLiteral(WRENPOST_PORTAL_HOST "/en/portal/"));
    FComboEdit1->setCurrentIndex(0);
    row1->addWidget(FButton6);
    row1->addWidget(FComboEdit1, 1);
    layout->addLayout(row1);

    auto* row2 = new QHBoxLayout;
    FButton8 = NewButton(this, QStringLiteral("Button8"), QStringLiteral("AboutMe"));
    FEdit14 = NewEdit(this, QStringLiteral("Edit14"), QString());
    row2->addWidget(FButton8);
    row2->addWidget(FEdit14, 1);
    layout->addLayout(row2);

    auto* row3 = new QHBoxLayout;
    FButton10 = NewButton(this, QStringLiteral("Button10"), QStringLiteral("Post tweet"));
    FEdit17 = NewEdit(this, QStringLiteral("Edit17"),
                      QStringLiteral("specify an Image / video file path by click a [...] button"));
    FClearEditButton1 = NewEditButton(this, QStringLiteral("ClearEditButton1"), QStringLiteral("\u00D7"));
    FEllipsesEditButton2 = NewEditButton(this, QStringLiteral("EllipsesEditButton2"), QStringLiteral("..."));
    FCheckBox1 = new QCheckBox(QStringLiteral("Async Upload"), this);
    FCheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    FCheckBox1->setChecked(true);
    FCheckBox1->setToolTip(
        QStringLiteral("upload larger media file (mp4 or animated GIF) async and pararel (simultaneously)"));
    row3->addWidget(FButton10);
    row3->addWidget(FEdit17, 1);
    row3->addWidget(FClearEditButton1);
    row3->addWidget(FEllipsesEditButton2);
    row3->addWidget(FCheckBox1);
    layout->addLayout(row3);

    auto* row4 = new QGridLayout;
    auto* leftBar = new QHBoxLayout;
    FButton14 = NewButton(this, QStringLiteral("Button14"), QStringLiteral("Bold"));
    FButton14->setToolTip(QStringLiteral("apply Bold style to Selected text"));
    FButton15 = NewButton(this, QStringLiteral("Button15"), QStringLiteral("Clear all"));
    leftBar->addWidget(FButton14);
    leftBar->addWidget(FButton15);
    leftBar->addStretch(1);
    FMemo2 = new QPlainTextEdit(QStringLiteral("Twitter / X API v2 test"), this);
    FMemo2->setObjectName(QStringLiteral("Memo2"));
    auto* rightBar = new QHBoxLayout;
    FLabel34 = new QLabel(this);
    FLabel34->setObjectName(QStringLiteral("Label34"));
    FLabel34->setStyleSheet(QStringLiteral("color: #0000FF; font-weight: bold;"));
    FLabel32 = new QLabel(this);
    FLabel32->setObjectName(QStringLiteral("Label32"));
    rightBar->addWidget(FLabel34);
    rightBar->addWidget(FLabel32, 1);
    FImage1 = new QLabel(this);
    FImage1->setObjectName(QStringLiteral("Image1"));
    FImage1->setAlignment(Qt::AlignCenter);
    // Together with the Ignored policy this keeps the picture from dictating the label's size.
    // Otherwise a pixmap could widen its column, and the next preview would be scaled to the
    // widened label.
    FImage1->setMinimumSize(1, 1);
    FImage1->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    row4->addWidget(NewBar(this, leftBar), 0, 0);
    row4->addWidget(FMemo2, 1, 0);
    row4->addWidget(NewBar(this, rightBar), 0, 1);
    row4->addWidget(FImage1, 1, 1);
    row4->setColumnStretch(0, 1);
    row4->setColumnStretch(1, 1);
    // A layout has no fixed height of its own, so the row is wrapped in a widget. Of its 160 units
    // the bars take 32, which leaves at most 128 for the text and the picture.
    auto* row4Widget = new QWidget(this);
    row4Widget->setFixedHeight(MediaRowHeight);
    row4Widget->setLayout(row4);
    row4->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(row4Widget);

    auto* row5 = new QHBoxLayout;
    row5->addWidget(new QLabel(QStringLiteral("Log"), this));
    row5->addStretch(1);
    FButton12 = NewButton(this, QStringLiteral("Button12"), QStringLiteral("Rate Limit"));
    FButton12->setToolTip(QStringLiteral("show api rate limitations after you post tweets"));
    row5->addWidget(FButton12);
    layout->addLayout(row5);

    FMemo1 = new QPlainTextEdit(this);
    FMemo1->setObjectName(QStringLiteral("Memo1"));
    FMemo1->setReadOnly(true);
    FMemo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // The only stretch in the column, so the log takes the height that the other rows leave over.
    layout->addWidget(FMemo1, 1);
}

QString TToolsPage::NavigateAddress() const
{
    return FComboEdit1->currentText();
}

void TToolsPage::GetAboutMe(wrenpost::TWrenpost2& client)
{
    // The callback can outlive the page. A QPointer turns null when the page is destroyed, where a
    // captured this would dangle.
    QPointer<TToolsPage> self(this);
    client.GetAboutMe(wrenpost::MakeResultEvent([self](const std::string& result, bool) {
        // The flag that comes with the result is ignored, so the text is shown whichever way the
        // call went.
        if (self)
            self->FEdit14->setText(QString::fromStdString(result));
    }));
}

void TToolsPage::PostTweet(wrenpost::TWrenpost2& client)
{
    QPointer<TToolsPage> self(this);
    wrenpost::TResultEvent callback = wrenpost::MakeResultEvent([self](const std::string& result, bool) {
        if (self)
            emit self->LogLine(QString::fromStdString(result));
    });
    // Must be set before PostTweet, so that this upload already follows the check box.
    client.AsyncChunkedMediaUpload = FCheckBox1->isChecked();
    // The editor separates lines with "\n" and the post is given "\r\n": "a\nb" becomes "a\r\nb".
    const QString text = FMemo2->toPlainText().split(u'\n').join(QStringLiteral("\r\n"));
    client.PostTweet(text.toStdString(), FEdit17->text().toStdString(), FIsAnimatedGif, std::move(callback));
}

void TToolsPage::ShowRateLimit(const wrenpost::TWrenpost2& client)
{
    const QString rateLimit = QString::fromStdString(client.RateLimit());
    // An empty text adds no blank line to the log.
    if (!rateLimit.isEmpty())
        AppendToLogView(rateLimit);
}

void TToolsPage::BoldSelection()
{
    try {
        // textCursor() returns a copy. Edits through it change the document at once, but the
        // editor's own cursor follows only with setTextCursor.
        QTextCursor cursor = FMemo2->textCursor();
        if (!cursor.hasSelection())
            return;
        // Converted before the selection is removed, so that an exception here leaves the text
        // untouched.
        const QString bold = ToBoldText(cursor.selectedText());
        cursor.removeSelectedText();
        if (!bold.isEmpty())
            cursor.insertText(bold);
        FMemo2->setTextCursor(cursor);
    } catch (...) {
        // Bold is a convenience; a failure leaves the text as it is.
    }
}

void TToolsPage::ClearText()
{
    FMemo2->clear();
}

void TToolsPage::ClearMedia()
{
    FEdit17->clear();
    FImage1->clear();
}

void TToolsPage::ShowPreview(const QString& path)
{
    QImageReader reader(path);
    const QImage image = reader.read();
    // read() reports failure by a null image. The exception ends up in ChooseMedia's handler,
    // which logs the reader's message.
    if (image.isNull())
        throw std::runtime_error(reader.errorString().toStdString());
    // Scaled to the label's size at this moment with the proportions kept: a 400 x 200 image in a
    // 100 x 100 label becomes 100 x 50.
    FImage1->setPixmap(
        QPixmap::fromImage(image).scaled(FImage1->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void TToolsPage::ChooseMedia()
{
    try {
        // Reset before the dialog opens; only a GIF with more than one frame sets the flag again.
        FIsAnimatedGif = false;
        FImage1->clear();
        FLabel34->clear();
        FLabel32->clear();
        // Created on first use and then kept, with the page as owner. The filters and the folder
        // are set anew at each opening.
        if (!FOpenDialog1) {
            FOpenDialog1 = new QFileDialog(this);
            FOpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
            FOpenDialog1->setFileMode(QFileDialog::ExistingFile);
            FOpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
        }
        FOpenDialog1->setNameFilters(DialogFilters(MediaFilter));
        FOpenDialog1->setDirectory(MediaFolder());
        if (FOpenDialog1->exec() != QDialog::Accepted || FOpenDialog1->selectedFiles().isEmpty())
            return;
        const QString path = QFileInfo(FOpenDialog1->selectedFiles().constFirst()).absoluteFilePath();
        FEdit17->setText(path);
        // Lower-cased, so that "CLIP.MP4" is also taken for a video.
        const QString extension = QStringLiteral(".") + QFileInfo(path).suffix().toLower();
        if (extension == QStringLiteral(".gif")) {
            const int32_t frames = GifFrameCount(path);
            // A GIF with a single frame is treated as an ordinary image.
            if (frames > 1) {
                FIsAnimatedGif = true;
                AppendToLogView(QStringLiteral("Gif frame count: ") + QString::number(frames));
            }
            ShowPreview(path);
        } else if (extension == QStringLiteral(".mp4")) {
            FImage1->clear();
            emit VideoChosen(path);
        } else {
            ShowPreview(path);
        }
        // Reached only when the steps above didn't throw; after an unreadable image both labels
        // stay empty.
        FLabel34->setText(QString::fromStdString(wrenpost::MediaTypeOf(path.toStdString())));
        FLabel32->setText(QStringLiteral("Size=") + FormatFileSize(QFileInfo(path).size()));
        if (FIsAnimatedGif)
            FLabel32->setText(FLabel32->text() + QStringLiteral(" Animated Gif"));
    } catch (const std::exception& e) {
        // The place is the design's handler, where the user started this.
        emit LogLine(QStringLiteral("TTwitterAuthorizeForm.EllipsesEditButton2Click: ") + QString::fromUtf8(e.what()));
    }
}

void TToolsPage::AddVideoMetaData(const QString& text)
{
    // The line is rebuilt from the file in the path field instead of being appended to, so a
    // repeated report doesn't add its text twice.
    FLabel32->setText(QStringLiteral("Size=") + FormatFileSize(QFileInfo(FEdit17->text()).size()) +
                      QStringLiteral(", ") + text);
}

void TToolsPage::AppendToLogView(const QString& text)
{
    FMemo1->appendPlainText(text);
    // Jumps to the newest line even when the user has scrolled up, which appending alone wouldn't
    // do.
    FMemo1->verticalScrollBar()->setValue(FMemo1->verticalScrollBar()->maximum());
}

} // namespace quillbench::app
