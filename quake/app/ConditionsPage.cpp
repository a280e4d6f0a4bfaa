/*
 * Shows the send conditions and lets the user change them. A click or a step of the arrows runs
 * through one shared wrapper, which calls a setter of FConditions and then Refresh. Refresh fills
 * the widgets again from FConditions, so the page keeps no values of its own. While it runs,
 * FRefreshing stops the arrows' signals from being taken for edits.
 */
#include "ConditionsPage.h"

#include "quake/SendConditions.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace tremlark::app {
namespace {

// Value box and arrows side by side: the box shows the position in whole units.
QSpinBox* Arrows(int maximum)
{
    auto* arrows = new QSpinBox;
    // Positions run from 0 to the maximum, and QSpinBox holds both the user's steps and the values
    // set by Refresh to that range.
    arrows->setRange(0, maximum);
    arrows->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    arrows->setFixedWidth(18);
    return arrows;
}

QLineEdit* ValueBox()
{
    auto* box = new QLineEdit;
    // Not for typing: Refresh writes the text, and the arrows beside it are the way to change the
    // value.
    box->setReadOnly(true);
    box->setFixedWidth(40);
    return box;
}

} // namespace

TConditionsPage::TConditionsPage(TSendConditions& conditions, QWidget* parent)
    : QWidget(parent), FConditions(conditions), FCheckBox6(new QCheckBox(QStringLiteral("EEW送信条件を指定する"))),
      FRadioButton12(new QRadioButton(QStringLiteral("Seismoorのポップアップ条件を使用する"))),
      FRadioButton11(new QRadioButton(QStringLiteral("独自に設定する"))),
      FGroupBox14(new QGroupBox(QStringLiteral("送信条件"))),
      FRadioButton10(new QRadioButton(QStringLiteral("以下の条件で"))),
      FRadioButton9(new QRadioButton(QStringLiteral("警報の発令時のみ"))),
      FCheckBox13(new QCheckBox(QStringLiteral("マグニチュード"))), FEdit8(ValueBox()),
      FUpDown2(Arrows(MagPositionMax)), FCheckBox14(new QCheckBox(QStringLiteral("現在地予想震度"))),
      FEdit7(ValueBox()), FUpDown3(Arrows(ShindoPositionMax)),
      FCheckBox7(new QCheckBox(QStringLiteral("Output temporary data to \"Temp.log\"")))
{
    // Each pair of radio buttons gets its own group, so choosing between 10 and 9 leaves the
    // choice between 12 and 11 alone. The groups do not own the buttons; their parent widgets do.
    auto* modes = new QButtonGroup(this);
    modes->addButton(FRadioButton12);
    modes->addButton(FRadioButton11);
    auto* kinds = new QButtonGroup(this);
    kinds->addButton(FRadioButton10);
    kinds->addButton(FRadioButton9);

    auto* orLabel = new QLabel(QStringLiteral("or"));
    // font() gives a copy, so the bold one has to be set back on the label.
    QFont bold = orLabel->font();
    bold.setBold(true);
    orLabel->setFont(bold);

    auto* grid = new QGridLayout(FGroupBox14);
    // Spans all four columns, as the other radio button in row 4 does, so that its long text does
    // not widen the column of the check boxes.
    grid->addWidget(FRadioButton10, 0, 0, 1, 4);
    grid->addWidget(FCheckBox13, 1, 0);
    grid->addWidget(FEdit8, 1, 1);
    grid->addWidget(FUpDown2, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("以上")), 1, 3);
    grid->addWidget(orLabel, 2, 0);
    grid->addWidget(FCheckBox14, 3, 0);
    grid->addWidget(FEdit7, 3, 1);
    grid->addWidget(FUpDown3, 3, 2);
    grid->addWidget(new QLabel(QStringLiteral("以上")), 3, 3);
    grid->addWidget(FRadioButton9, 4, 0, 1, 4);

    // Adding the widgets to this layout makes them children of the page, which then deletes them.
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(FCheckBox6);
    layout->addWidget(FRadioButton12);
    layout->addWidget(FRadioButton11);
    layout->addWidget(FGroupBox14);
    layout->addWidget(FCheckBox7);
    layout->addStretch();

    // User edits only: buttons report clicks, and a refresh that sets the arrows must not write
    // them back.
    const auto edit = [this](auto change) {
        // The parameter is auto because the buttons send a bool and the arrows an int. The change
        // is captured by value, since edit and its argument are gone when the signal comes.
        return [this, change](auto value) {
            if (FRefreshing)
                return;
            change(value);
            // One change can affect several widgets, for instance when another mode is chosen, so
            // the whole page is read again.
            Refresh();
        };
    };
    connect(FCheckBox6, &QCheckBox::clicked, this, edit([this](bool on) { FConditions.SetEnabled(on); }));
    connect(FCheckBox7, &QCheckBox::clicked, this, edit([this](bool on) { FConditions.SetTempLogEnabled(on); }));
    connect(FRadioButton12, &QRadioButton::clicked, this, edit([this](bool) { FConditions.ChooseSeismoorMode(); }));
    connect(FRadioButton11, &QRadioButton::clicked, this, edit([this](bool) { FConditions.ChooseSelfMode(); }));
    // One flag stands behind two buttons: this one clears Keiho and the next one sets it.
    connect(FRadioButton10, &QRadioButton::clicked, this, edit([this](bool) { FConditions.SetKeiho(false); }));
    connect(FRadioButton9, &QRadioButton::clicked, this, edit([this](bool) { FConditions.SetKeiho(true); }));
    connect(FCheckBox13, &QCheckBox::clicked, this, edit([this](bool on) { FConditions.SetMagEnabled(on); }));
    connect(FCheckBox14, &QCheckBox::clicked, this, edit([this](bool on) { FConditions.SetShindoEnabled(on); }));
    // Unlike clicked, valueChanged is also emitted when the program sets the value, so these two
    // connections are the ones that rely on FRefreshing.
    connect(FUpDown2, &QSpinBox::valueChanged, this, edit([this](int position) { FConditions.SetMag(position); }));
    connect(FUpDown3, &QSpinBox::valueChanged, this, edit([this](int position) { FConditions.SetShindo(position); }));
    // Until this first call nothing is checked and the value boxes are empty.
    Refresh();
}

void TConditionsPage::Refresh()
{
    // Has to be set before the first setValue and cleared after the last: valueChanged arrives
    // during that call, and would otherwise run a setter and a nested Refresh with half of the
    // page still showing old values.
    FRefreshing = true;
    // The widgets of the group are filled from the set that is active now, so after a change of
    // mode the same widgets can show other values.
    const TPopupCondition& shown = FConditions.ActiveConditions();
    FCheckBox6->setChecked(FConditions.Enabled());
    FCheckBox7->setChecked(FConditions.TempLogEnabled());
    (FConditions.SeismoorPopupCon() ? FRadioButton12 : FRadioButton11)->setChecked(true);
    (shown.Keiho ? FRadioButton9 : FRadioButton10)->setChecked(true);
    FUpDown2->setValue(shown.Mag);
    // The arrows and their value box are not connected to each other; without this line the box
    // would keep the old number after a step.
    FEdit8->setText(PositionText(shown.Mag));
    FUpDown3->setValue(shown.Shindo);
    FEdit7->setText(PositionText(shown.Shindo));
    FCheckBox13->setChecked(shown.MagEnabled);
    FCheckBox14->setChecked(shown.ShindoEnabled);
    // Disabling the group also disables the buttons and arrows inside it, so conditions that may
    // not be edited are still shown.
    FGroupBox14->setEnabled(FConditions.GroupEnabled());
    FRefreshing = false;
}

} // namespace tremlark::app
