#pragma once

// "テスト投稿": a hand-written tweet with an optional picture.

#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace tremlark::app {

class TTestPostPage : public QWidget
{
    Q_OBJECT
public:
    // Asks the user for a picture (folder, Qt filter); an empty answer means cancelled. Tests
    // install one that answers at once.
    using TPictureChooser = std::function<QString(QWidget* parent, const QString& folder, const QString& filter)>;
    static void SetPictureChooser(TPictureChooser chooser);

    explicit TTestPostPage(QWidget* parent = nullptr);

    // The tweet as posted: lines joined by CR LF.
    QString TweetText() const;
    QString PicturePath() const;
    // True exactly when the type label says "Animated", in any letter case.
    bool IsAnimatedGif() const;

    QPlainTextEdit* TextBox() const { return FText; }
    QLineEdit* PathEdit() const { return FPath; }
    QLabel* FileSizeLabel() const { return FFileSize; }
    QLabel* ImageSizeLabel() const { return FImageSize; }
    QLabel* ImageTypeLabel() const { return FImageType; }
    QLabel* PictureView() const { return FPicture; }
    QPushButton* PostButton() const { return FPost; }
    QPushButton* BoldButton() const { return FBold; }
    QPushButton* ClearButton() const { return FClear; }
    QToolButton* PictureButton() const { return FPictureButton; }

signals:
    void PostClicked();

private:
    void BoldClick();
    void SpeedButton1Click();

    QPlainTextEdit* FText;
    QLineEdit* FPath;
    QLabel* FFileSize;
    QLabel* FImageSize;
    QLabel* FImageType;
    QLabel* FPicture;
    QPushButton* FPost;
    QPushButton* FBold;
    QPushButton* FClear;
    QToolButton* FPictureButton;
};

} // namespace tremlark::app
