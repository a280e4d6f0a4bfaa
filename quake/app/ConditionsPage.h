#pragma once

// "送信条件": the controls over the sending conditions; they show the set in force.

#include <QWidget>

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QRadioButton;
class QSpinBox;

namespace tremlark {
class TSendConditions;
}

namespace tremlark::app {

class TConditionsPage : public QWidget
{
    Q_OBJECT
public:
    TConditionsPage(TSendConditions& conditions, QWidget* parent = nullptr);

    // Shows the conditions' current state (after loading, a mode change or the receiver's set).
    void Refresh();

    QCheckBox* MasterSwitch() const { return FCheckBox6; }
    QRadioButton* SeismoorMode() const { return FRadioButton12; }
    QRadioButton* SelfMode() const { return FRadioButton11; }
    QGroupBox* ConditionGroup() const { return FGroupBox14; }
    QRadioButton* ThresholdChoice() const { return FRadioButton10; }
    QRadioButton* KeihoChoice() const { return FRadioButton9; }
    QCheckBox* MagBox() const { return FCheckBox13; }
    QSpinBox* MagArrows() const { return FUpDown2; }
    QLineEdit* MagValue() const { return FEdit8; }
    QCheckBox* ShindoBox() const { return FCheckBox14; }
    QSpinBox* ShindoArrows() const { return FUpDown3; }
    QLineEdit* ShindoValue() const { return FEdit7; }
    QCheckBox* TempLogBox() const { return FCheckBox7; }

private:
    TSendConditions& FConditions;
    bool FRefreshing = false;
    QCheckBox* FCheckBox6;
    QRadioButton* FRadioButton12;
    QRadioButton* FRadioButton11;
    QGroupBox* FGroupBox14;
    QRadioButton* FRadioButton10;
    QRadioButton* FRadioButton9;
    QCheckBox* FCheckBox13;
    QLineEdit* FEdit8;
    QSpinBox* FUpDown2;
    QCheckBox* FCheckBox14;
    QLineEdit* FEdit7;
    QSpinBox* FUpDown3;
    QCheckBox* FCheckBox7;
};

} // namespace tremlark::app
