#pragma once

// The controls the main window's pages are made of: each carries its design name as its object name.

#include <QString>

class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QWidget;

namespace quillbench::app {

inline const QString DeveloperPrompt = QStringLiteral("obtained in the DEVELOPER portal");
inline const QString UserPrompt = QStringLiteral("obtained by authorization of a USER");

enum class TField
{
    Plain,
    Secret
};

// A secret field is masked on screen; its value stays whole for pasting and the token documents.
QLineEdit* NewEdit(QWidget* parent, const QString& name, const QString& prompt, bool readOnly = false,
                   TField kind = TField::Plain);
QToolButton* NewEditButton(QWidget* parent, const QString& name, const QString& text);
QPushButton* NewButton(QWidget* parent, const QString& name, const QString& text);
QLabel* NewHeading(QWidget* parent, const QString& text, bool blue = false);
// A labelled field row of a grid: label, edit, optional button at its right end.
void AddFieldRow(QGridLayout* grid, const QString& label, QLineEdit* edit, QWidget* button = nullptr);
// What the pages' paste buttons paste: the clipboard's text, or empty when there is none.
QString ClipboardText();

} // namespace quillbench::app
