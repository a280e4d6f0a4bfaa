#pragma once

// "Tools": the tweet composer, the media chooser, the account query, the rate limits and the log view.

#include "wrenpost2/TWrenpost2ClassUnit.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QFileDialog;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace quillbench::app {

class TToolsPage : public QWidget
{
    Q_OBJECT
public:
    explicit TToolsPage(QWidget* parent = nullptr);

    // Button6: the address the browser is to open.
    QString NavigateAddress() const;
    // Button8: the account query; its answer shows in Edit14.
    void GetAboutMe(wrenpost::TWrenpost2& client);
    // Button10: Memo2's text (lines joined by CR LF) with the chosen media; the answer is logged.
    void PostTweet(wrenpost::TWrenpost2& client);
    // Button12: the rate limits of the last post, into the log view as they are.
    void ShowRateLimit(const wrenpost::TWrenpost2& client);
    // Button14: the selected text in bold letters.
    void BoldSelection();
    // Button15
    void ClearText();
    // ClearEditButton1: the media path and the preview; the type and size stay shown.
    void ClearMedia();
    // EllipsesEditButton2: the media dialog. A picture shows in the preview; a video is handed on
    // through VideoChosen for the browser to play.
    void ChooseMedia();
    // The video's length and size as the browser's page reported them, after the file's size.
    void AddVideoMetaData(const QString& text);
    // One line at the end of the log view, scrolled into sight.
    void AppendToLogView(const QString& text);
    bool IsAnimatedGif() const { return FIsAnimatedGif; }

    QPushButton* Button6() const { return FButton6; }
    QPushButton* Button8() const { return FButton8; }
    QPushButton* Button10() const { return FButton10; }
    QPushButton* Button12() const { return FButton12; }
    QPushButton* Button14() const { return FButton14; }
    QPushButton* Button15() const { return FButton15; }
    QToolButton* ClearEditButton1() const { return FClearEditButton1; }
    QToolButton* EllipsesEditButton2() const { return FEllipsesEditButton2; }

signals:
    void VideoChosen(const QString& path);
    // A line for the log queue.
    void LogLine(const QString& text);

private:
    // Throws std::runtime_error when the picture cannot be read.
    void ShowPreview(const QString& path);

    bool FIsAnimatedGif = false;
    QPushButton *FButton6, *FButton8, *FButton10, *FButton14, *FButton15, *FButton12;
    QComboBox* FComboEdit1;
    QLineEdit *FEdit14, *FEdit17;
    QToolButton *FClearEditButton1, *FEllipsesEditButton2;
    QCheckBox* FCheckBox1;
    QPlainTextEdit *FMemo2, *FMemo1;
    QLabel *FLabel34, *FLabel32, *FImage1;
    QFileDialog* FOpenDialog1 = nullptr;
};

} // namespace quillbench::app
