/*
 * Builds the small widgets that the pages share, so that names, prompts and masking are set in one
 * way. Each factory creates its widget as a child of the given parent, which then owns it, and
 * leaves the placing to the caller. AddFieldRow does the placing for a caption, an edit and a
 * button.
 */
#include "PageControls.h"

#include <QClipboard>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

namespace quillbench::app {
namespace {
constexpr int LabelWidth = 150;
} // namespace

QLineEdit* NewEdit(QWidget* parent, const QString& name, const QString& prompt, bool readOnly, TField kind)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setPlaceholderText(prompt);
    edit->setReadOnly(readOnly);
    if (kind == TField::Secret)
        edit->setEchoMode(QLineEdit::Password);
    return edit;
}

QToolButton* NewEditButton(QWidget* parent, const QString& name, const QString& text)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(text);
    return button;
}

QPushButton* NewButton(QWidget* parent, const QString& name, const QString& text)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    return button;
}

QLabel* NewHeading(QWidget* parent, const QString& text, bool blue)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    if (blue)
        label->setStyleSheet(QStringLiteral("color: #0000FF;"));
    return label;
}

void AddFieldRow(QGridLayout* grid, const QString& label, QLineEdit* edit, QWidget* button)
{
    // rowCount() is the index just past the last row, so each call appends. An empty QGridLayout
    // already counts one row, so a first entry lands in row 1.
    const int row = grid->rowCount();
    auto* caption = new QLabel(label, edit->parentWidget());
    caption->setFixedWidth(LabelWidth);
    grid->addWidget(caption, row, 0);
    // Without a button the edit spans columns 1 and 2 and ends where the buttons of other rows
    // end.
    grid->addWidget(edit, row, 1, 1, button ? 1 : 2);
    if (button)
        grid->addWidget(button, row, 2);
}

QString ClipboardText()
{
    const QClipboard* clipboard = QGuiApplication::clipboard();
    return clipboard ? clipboard->text() : QString();
}

} // namespace quillbench::app
