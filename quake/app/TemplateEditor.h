#pragma once

// One template editor tab ("EEW" or "強震モニタ"): item names, literal box, separators, the
// template list with delete and reorder, the length label and the sample button.

#include "TemplateList.h"
#include "quake/engine/TweetLimit.h"

#include <QWidget>

#include <array>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace tremlark::app {

// Names and error-log places that differ between the two tabs.
struct TTemplateEditorSetup
{
    QString EnableCaption; // the enabling check box
    QString ItemGroupCaption;
    QStringList ItemNames;
    QString AddItemPlace;    // "TOptionsForm.Button6Click"
    QString AddLiteralPlace; // "TOptionsForm.Button12Click"
    QString MoveDownPlace;   // "TOptionsForm.Button7Click"
    QString MoveUpPlace;     // "TOptionsForm.Button8Click"
};

class TTemplateEditor : public QWidget
{
    Q_OBJECT
public:
    TTemplateEditor(const TTemplateEditorSetup& setup, QStringList& items, QWidget* parent = nullptr);

    // Fills the template list again from the items (after reading the settings).
    void Reload();
    void SetLengthText(const QString& text);
    // The service's count of the tab's sample output, beside the estimate; marked when over the limit.
    void SetWeightedLength(const TTextWeight& weight);

    QCheckBox* EnableBox() const { return FEnable; }
    QListWidget* NameList() const { return FNames; }
    QLineEdit* LiteralBox() const { return FLiteral; }
    QRadioButton* Separator(int index) const { return FSeparators.at(static_cast<std::size_t>(index)); }
    QListWidget* TemplateView() const { return FTemplate; }
    QLabel* LengthLabel() const { return FLength; }
    QLabel* WeightedLengthLabel() const { return FWeighted; }
    QPushButton* AddItemButton() const { return FAddItem; }
    QPushButton* AddLiteralButton() const { return FAddLiteral; }
    QPushButton* AddSeparatorButton() const { return FAddSeparator; }
    QPushButton* DeleteButton() const { return FDelete; }
    QPushButton* DownButton() const { return FDown; }
    QPushButton* UpButton() const { return FUp; }
    QPushButton* SampleButton() const { return FSample; }
    // Room at the right of the top band (the strong-motion tab's "ログのみに出力").
    QWidget* TopBand() const { return FTopBand; }
    // A row under it, for what does not fit beside the switch (the early-warning tab's follow-up
    // rules); hidden until the caller shows it.
    QWidget* SecondBand() const { return FSecondBand; }

signals:
    // The items changed in a way that changes the length estimate.
    void ItemsChanged();
    void SampleClicked();

private:
    void AddItem();
    void AddLiteral();
    void AddSeparator();
    void DeleteRow();
    void MoveDown();
    void MoveUp();
    void ShowItems();
    template <typename Action> void Guarded(const QString& place, Action action);

    TTemplateEditorSetup FSetup;
    TTemplateList FList;
    QCheckBox* FEnable;
    QWidget* FTopBand;
    QWidget* FSecondBand;
    QListWidget* FNames;
    QLineEdit* FLiteral;
    std::array<QRadioButton*, 4> FSeparators{};
    QListWidget* FTemplate;
    QLabel* FLength;
    QLabel* FWeighted;
    QPushButton* FAddItem;
    QPushButton* FAddLiteral;
    QPushButton* FAddSeparator;
    QPushButton* FDelete;
    QPushButton* FDown;
    QPushButton* FUp;
    QPushButton* FSample;
};

} // namespace tremlark::app
