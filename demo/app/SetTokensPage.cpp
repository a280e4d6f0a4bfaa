/*
 * Lays out seven credential fields, each with a paste button, and gives callers the four that the
 * application needs. Each button carries a number that PasteToken uses as an index into its table
 * of fields, so the numbers and the table must agree. Nothing is stored or sent here: the getters
 * read the fields at the moment of the call, and the "Set" button is exposed for others to
 * connect.
 */
#include "SetTokensPage.h"

#include "PageControls.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <iterator>

namespace quillbench::app {

TSetTokensPage::TSetTokensPage(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);

    auto* bar = new QHBoxLayout;
    bar->addWidget(new QLabel(QStringLiteral("Paste Tokens here from Twitter Developer Portal"), this));
    bar->addStretch(1);
    FButton13 = NewButton(this, QStringLiteral("Button13"), QStringLiteral("Set"));
    bar->addWidget(FButton13);
    layout->addLayout(bar);

    auto* grid = new QGridLayout;
    // The number is kept on the button as a dynamic property and read back on the click, so one
    // handler serves all rows. A disabled button emits no clicks.
    auto pasteButton = [this](int tag, const QString& name, bool enabled) {
        QToolButton* button = NewEditButton(this, name, QStringLiteral("Paste"));
        button->setProperty("tag", tag);
        button->setEnabled(enabled);
        connect(button, &QToolButton::clicked, this, [this, button] { PasteToken(button->property("tag").toInt()); });
        return button;
    };
    const QString noPaste = QStringLiteral("no need to paste this token");
    // Headings span the three columns that AddFieldRow uses: caption, edit and button.
    grid->addWidget(NewHeading(this, QStringLiteral("Consumer Keys")), grid->rowCount(), 0, 1, 3);
    FEdit22 = NewEdit(this, QStringLiteral("Edit22"), QString());
    AddFieldRow(grid, QStringLiteral("Consumer Key"), FEdit22, pasteButton(0, QStringLiteral("EditButton5"), true));
    FEdit21 = NewEdit(this, QStringLiteral("Edit21"), QString(), false, TField::Secret);
    AddFieldRow(grid, QStringLiteral("Consumer Key Secret"), FEdit21,
                pasteButton(1, QStringLiteral("EditButton6"), true));
    grid->addWidget(NewHeading(this, QStringLiteral("Authenctication Tokens")), grid->rowCount(), 0, 1, 3);
    // Read-only and paired with a disabled button, so the user can neither type nor paste here;
    // the same holds for the next two rows.
    FEdit20 = NewEdit(this, QStringLiteral("Edit20"), noPaste, true, TField::Secret);
    AddFieldRow(grid, QStringLiteral("Bearer Token"), FEdit20, pasteButton(2, QStringLiteral("EditButton7"), false));
    FEdit19 = NewEdit(this, QStringLiteral("Edit19"), noPaste, true);
    AddFieldRow(grid, QStringLiteral("Access Token"), FEdit19, pasteButton(3, QStringLiteral("EditButton8"), false));
    FEdit18 = NewEdit(this, QStringLiteral("Edit18"), noPaste, true, TField::Secret);
    AddFieldRow(grid, QStringLiteral("Access Token Secret"), FEdit18,
                pasteButton(4, QStringLiteral("EditButton9"), false));
    grid->addWidget(NewHeading(this, QStringLiteral("OAuth 2.0 Client ID and Client Secret")), grid->rowCount(), 0, 1,
                    3);
    FEdit24 = NewEdit(this, QStringLiteral("Edit24"), QString());
    AddFieldRow(grid, QStringLiteral("Client ID"), FEdit24, pasteButton(5, QStringLiteral("EditButton10"), true));
    FEdit23 = NewEdit(this, QStringLiteral("Edit23"), QString(), false, TField::Secret);
    AddFieldRow(grid, QStringLiteral("Client Secret"), FEdit23, pasteButton(6, QStringLiteral("EditButton11"), true));
    layout->addLayout(grid);

    auto* note = new QLabel(QStringLiteral("after all items are set, click [Set] button !!"), this);
    note->setAlignment(Qt::AlignCenter);
    note->setStyleSheet(QStringLiteral("color: #0000FF;"));
    layout->addWidget(note);
    layout->addStretch(1);
}

QString TSetTokensPage::ConsumerKey() const
{
    return FEdit22->text();
}

// The masking affects the display only: text() returns the real characters, untrimmed.
QString TSetTokensPage::ConsumerKeySecret() const
{
    return FEdit21->text();
}

QString TSetTokensPage::ClientId() const
{
    return FEdit24->text();
}

QString TSetTokensPage::ClientSecret() const
{
    return FEdit23->text();
}

void TSetTokensPage::PasteToken(int tag)
{
    // The order is that of the tags, from top to bottom on the page, not that of the edit numbers:
    // tag 5 selects FEdit24, the Client ID. Moving an entry without changing its tag would paste
    // into the wrong field.
    QLineEdit* const fields[] = {FEdit22, FEdit21, FEdit20, FEdit19, FEdit18, FEdit24, FEdit23};
    // setText replaces the whole content, so pasting from an empty clipboard clears the field.
    if (tag >= 0 && tag < static_cast<int>(std::size(fields)))
        fields[tag]->setText(ClipboardText());
    // The bearer and access tokens are left out of the test, since the user can't fill them on
    // this page.
    if (!FEdit22->text().isEmpty() && !FEdit21->text().isEmpty() && !FEdit24->text().isEmpty() &&
        !FEdit23->text().isEmpty()) {
        FButton13->setStyleSheet(QStringLiteral("color: #0000FF; font-weight: bold;"));
    }
}

} // namespace quillbench::app
