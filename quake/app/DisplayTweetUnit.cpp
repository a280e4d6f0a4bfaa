#include "DisplayTweetUnit.h"

#include <QPlainTextEdit>
#include <QPushButton>

namespace tremlark::app {
namespace {
TDisplayForm::TModalRunner& ModalRunner()
{
    static TDisplayForm::TModalRunner runner;
    return runner;
}
} // namespace

void TDisplayForm::SetModalRunner(TModalRunner runner)
{
    ModalRunner() = std::move(runner);
}

TDisplayForm::TDisplayForm(QWidget* parent) : QDialog(parent), FMemo(new QPlainTextEdit(this))
{
    setWindowTitle(QStringLiteral("表示例"));
    setFixedSize(320, 235);
    FMemo->setGeometry(0, 0, 320, 193);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setGeometry(320 - 8 - 75, 193 + 8, 75, 25);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

void TDisplayForm::SetText(const QString& text)
{
    FMemo->setPlainText(text);
}

QString TDisplayForm::Text() const
{
    return FMemo->toPlainText();
}

void TDisplayForm::ShowModal()
{
    if (ModalRunner())
        ModalRunner()(*this);
    else
        exec();
}

} // namespace tremlark::app
