// The "Tools" tab: the tweet composer, the media chooser, the account query and the screenshot.
#include "TwitterAuthorizeUnit.h"

#include "BrowserFormUnit.h"
#include "common/AppFolder.h"
#include "common/BoldText.h"
#include "common/FileSize.h"
#include "demo/GifFrameCount.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStandardPaths>
#include <QTabWidget>

#include <stdexcept>

namespace {
// Handles the clicks of the Tools tab: it posts the composed text with an optional media file,
// asks for the account, shows rate limits, turns text bold and saves a picture of the tabs.
// EllipsesEditButton2Click puts the chosen path in Edit17 and marks animated GIFs in
// FIsAnimatedGif; Button10Click later passes both to PostTweet. Answers come back through
// callbacks that hold a QPointer to the form, so one that arrives after the form is gone is
// dropped.
const QString MediaFilter = QStringLiteral("image files|*.png;*.jpg;*.jpeg;*.gif|video files|*.mp4");

// The filter text of the design ("name|patterns|name|patterns", patterns split by ";") in Qt's form.
QStringList DialogFilters(const QString& filter)
{
    const QStringList parts = filter.split(u'|');
    QStringList filters;
    // The parts are read in pairs: MediaFilter yields "image files (*.png *.jpg *.jpeg *.gif)" and
    // "video files (*.mp4)". A last name without patterns is skipped by the i + 1 test.
    for (int i = 0; i + 1 < parts.size(); i += 2)
        filters << parts[i] + QStringLiteral(" (") + QString(parts[i + 1]).replace(u';', u' ') + u')';
    return filters;
}
// Where the media dialog starts: the shared Pictures folder on Windows, the user's elsewhere.
QString MediaFolder()
{
#ifdef _WIN32
    const QString shared = qEnvironmentVariable("PUBLIC");
    if (!shared.isEmpty())
        return shared + QStringLiteral("/Pictures");
#endif
    return QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
}

} // namespace

void TTwitterAuthorizeForm::Button10Click()
{
    QPointer<TTwitterAuthorizeForm> self(this);
    wrenpost::TResultEvent callback = wrenpost::MakeResultEvent([self](const std::string& result, bool) {
        if (self)
            self->AddLog(QString::fromStdString(result));
    });
    if (!FTwitter)
        return;
    if (FBrowserForm && FBrowserForm->isVisible())
        FBrowserForm->hide();
    FTwitter->AsyncChunkedMediaUpload = CheckBox1->isChecked();
    // The editor separates lines with a bare LF, so each one becomes CR LF before the text is
    // sent; a text of one line passes unchanged.
    const QString text = Memo2->toPlainText().split(u'\n').join(QStringLiteral("\r\n"));
    FTwitter->PostTweet(text.toStdString(), Edit17->text().toStdString(), FIsAnimatedGif, std::move(callback));
}

void TTwitterAuthorizeForm::Button8Click()
{
    QPointer<TTwitterAuthorizeForm> self(this);
    wrenpost::TResultEvent callback = wrenpost::MakeResultEvent([self](const std::string& result, bool) {
        if (self)
            self->Edit14->setText(QString::fromStdString(result));
    });
    if (FTwitter)
        FTwitter->GetAboutMe(std::move(callback));
}

void TTwitterAuthorizeForm::ShowRateLimit()
{
    if (!FTwitter)
        return;
    const QString rateLimit = QString::fromStdString(FTwitter->RateLimit());
    if (!rateLimit.isEmpty())
        AppendToLogView(rateLimit);
}

void TTwitterAuthorizeForm::Button14Click()
{
    try {
        QTextCursor cursor = Memo2->textCursor();
        if (!cursor.hasSelection())
            return;
        // The bold text is made before the removal, which empties the selection. selectedText()
        // marks line breaks with U+2029 instead of LF, so ToBoldText gets that character when the
        // selection covers several lines.
        const QString bold = ToBoldText(cursor.selectedText());
        cursor.removeSelectedText();
        if (!bold.isEmpty())
            cursor.insertText(bold);
        // textCursor() handed out a copy: editing through it changes the document, but the visible
        // cursor follows only when it is set back.
        Memo2->setTextCursor(cursor);
    } catch (...) {
        // Bold is a convenience; a failure leaves the text as it is.
    }
}

void TTwitterAuthorizeForm::Button15Click()
{
    Memo2->clear();
}

void TTwitterAuthorizeForm::ClearEditButton1Click()
{
    Edit17->clear();
    Image1->clear();
}

// Reads one image, so for a GIF the first frame, and fits it inside the size Image1 has at this
// moment: a 400x400 picture in a 200x100 label becomes 100x100. A later resize does not rescale
// it. EllipsesEditButton2Click catches and logs the exception.
void TTwitterAuthorizeForm::ShowPreview(const QString& path)
{
    QImageReader reader(path);
    const QImage image = reader.read();
    if (image.isNull())
        throw std::runtime_error(reader.errorString().toStdString());
    Image1->setPixmap(QPixmap::fromImage(image).scaled(Image1->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void TTwitterAuthorizeForm::EllipsesEditButton2Click()
{
    try {
        FIsAnimatedGif = false;
        Image1->clear();
        Label34->clear();
        Label32->clear();
        // The dialog is made once, owned by the form and reused. Filters and folder are set on
        // each call, so it opens in MediaFolder again wherever the user went last time.
        if (!OpenDialog1) {
            OpenDialog1 = new QFileDialog(this);
            OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
            OpenDialog1->setFileMode(QFileDialog::ExistingFile);
            OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
        }
        OpenDialog1->setNameFilters(DialogFilters(MediaFilter));
        OpenDialog1->setDirectory(MediaFolder());
        if (OpenDialog1->exec() != QDialog::Accepted || OpenDialog1->selectedFiles().isEmpty())
            return;
        const QString path = QFileInfo(OpenDialog1->selectedFiles().constFirst()).absoluteFilePath();
        Edit17->setText(path);
        // Lower case makes "PHOTO.GIF" match ".gif"; a name without a suffix gives "." and goes to
        // the picture branch.
        const QString extension = QStringLiteral(".") + QFileInfo(path).suffix().toLower();
        if (extension == QStringLiteral(".gif")) {
            const int32_t frames = GifFrameCount(path);
            if (frames > 1) {
                FIsAnimatedGif = true;
                AppendToLogView(QStringLiteral("Gif frame count: ") + QString::number(frames));
            }
            ShowPreview(path);
        } else if (extension == QStringLiteral(".mp4")) {
            Image1->clear();
            if (FBrowserForm)
                FBrowserForm->ShowVideo(path);
        } else {
            ShowPreview(path);
        }
        // Reached only when the preview did not throw, so an unreadable picture leaves both labels
        // blank.
        Label34->setText(QString::fromStdString(wrenpost::MediaTypeOf(path.toStdString())));
        Label32->setText(QStringLiteral("Size=") + FormatFileSize(QFileInfo(path).size()));
        if (FIsAnimatedGif)
            Label32->setText(Label32->text() + QStringLiteral(" Animated Gif"));
    } catch (const std::exception& e) {
        AddLog(QStringLiteral("TTwitterAuthorizeForm.EllipsesEditButton2Click: ") + QString::fromUtf8(e.what()));
    }
}

void TTwitterAuthorizeForm::AddVideoMetaData(const QString& AText)
{
    // Writes the whole label anew, so a second report replaces the first instead of being added to
    // it.
    Label32->setText(QStringLiteral("Size=") + FormatFileSize(QFileInfo(Edit17->text()).size()) + QStringLiteral(", ") +
                     AText);
}

void TTwitterAuthorizeForm::Button6Click()
{
    if (FBrowserForm)
        FBrowserForm->BrowserFormShow(ComboEdit1->currentText(), QString());
}

void TTwitterAuthorizeForm::SpeedButton1Click()
{
    try {
        const QPixmap shot = TabControl1->grab();
        if (shot.isNull())
            return;
        const QString folder = AppDir() + QStringLiteral("/ScreenShot");
        if (!QDir().mkpath(folder))
            throw std::runtime_error("cannot make the folder " + folder.toStdString());
        // The name resolves to one second, so two shots within the same second share a path.
        const QString path = folder + u'/' + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss")) +
                             QStringLiteral(".png");
        if (!shot.save(path, "PNG"))
            throw std::runtime_error("cannot write " + path.toStdString());
    } catch (const std::exception& e) {
        AddLog(QStringLiteral("TTwitterAuthorizeForm.SpeedButton1Click: ") + QString::fromUtf8(e.what()));
    }
}
