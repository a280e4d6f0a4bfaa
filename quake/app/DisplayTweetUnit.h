#pragma once

// The sample output window: shows what a sample record would tweet.

#include <QDialog>

#include <functional>

class QPlainTextEdit;

namespace tremlark::app {

class TDisplayForm : public QDialog
{
    Q_OBJECT
public:
    // How the window is shown modally; tests install one that returns at once.
    using TModalRunner = std::function<void(TDisplayForm&)>;
    static void SetModalRunner(TModalRunner runner);

    explicit TDisplayForm(QWidget* parent = nullptr);

    void SetText(const QString& text);
    QString Text() const;
    void ShowModal();

private:
    QPlainTextEdit* FMemo;
};

} // namespace tremlark::app
