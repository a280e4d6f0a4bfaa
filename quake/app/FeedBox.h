#pragma once

// The box of "投稿先" that chooses a warning service heard directly, beside the receiver: which one,
// the user's sub-area, whether training reports count, and DMDATA's classification and API key.

#include "quake/feed/FeedSettings.h"

#include <QGroupBox>
#include <QString>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace tremlark::app {

class TFeedBox : public QGroupBox
{
    Q_OBJECT
public:
    explicit TFeedBox(QWidget* parent = nullptr);

    // keyStored: a key is kept already (it is never shown).
    void Show(const feed::TFeedSettings& settings, bool keyStored);
    feed::TFeedSettings Settings() const;
    // What was typed or pasted since the last Show; empty: keep the stored one.
    QString TypedKey() const;

    QComboBox* SourceBox() const { return FSource; }
    QSpinBox* AreaCodeBox() const { return FAreaCode; }
    QCheckBox* TrainingBox() const { return FTraining; }
    QComboBox* ClassificationBox() const { return FClassification; }
    QLineEdit* KeyEdit() const { return FKey; }
    QPushButton* PasteKeyButton() const { return FPasteKey; }
    QLabel* StatusLabel() const { return FStatus; }

signals:
    void Changed();

private:
    void ShowStatus();

    QComboBox* FSource;
    QSpinBox* FAreaCode;
    QCheckBox* FTraining;
    QComboBox* FClassification;
    QLineEdit* FKey;
    QPushButton* FPasteKey;
    QLabel* FStatus;
    bool FKeyStored = false;
    bool FShowing = false;
};

} // namespace tremlark::app
