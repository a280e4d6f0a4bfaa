#include "FeedBox.h"

#include "PasteInto.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

namespace tremlark::app {
namespace {

QString SourceCaption(const QString& source)
{
    if (source == QStringLiteral("dmdata"))
        return QStringLiteral("DMDATA.JP（有料・APIキー）");
    if (source == QStringLiteral("p2pquake"))
        return QStringLiteral("P2P地震情報（無料・警報のみ）");
    return QStringLiteral("使わない（受信ソフトのみ）");
}

QString ClassificationCaption(const QString& classification)
{
    return classification == QStringLiteral("eew.warning") ? QStringLiteral("警報のみ (eew.warning)")
                                                           : QStringLiteral("予報と警報 (eew.forecast)");
}

// On a page that scrolls, a wheel turned over a box must scroll the page, not change the source or
// the place behind the user's back: only a box the user clicked into takes the wheel.
class TWheelOnlyWhenFocused : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Wheel || static_cast<QWidget*>(watched)->hasFocus())
            return false;
        event->ignore(); // the page behind it scrolls
        return true;
    }
};

} // namespace

TFeedBox::TFeedBox(QWidget* parent) : QGroupBox(QStringLiteral("緊急地震速報の直接受信"), parent)
{
    FSource = new QComboBox;
    for (const QString& source : feed::FeedSources())
        FSource->addItem(SourceCaption(source), source);
    FAreaCode = new QSpinBox;
    FAreaCode->setRange(0, 999);
    FAreaCode->setToolTip(QStringLiteral("気象庁の地震情報／細分区域のコード（350: 東京都２３区）"));
    FTraining = new QCheckBox(QStringLiteral("訓練・テスト報も投稿する"));
    FClassification = new QComboBox;
    for (const QString& classification : feed::DmdataClassifications())
        FClassification->addItem(ClassificationCaption(classification), classification);
    FKey = new QLineEdit;
    FKey->setEchoMode(QLineEdit::Password);
    FPasteKey = new QPushButton(QStringLiteral("貼り付け"));
    FStatus = new QLabel;
    FStatus->setWordWrap(true);
    auto* keyRow = new QHBoxLayout;
    keyRow->addWidget(FKey, 1);
    keyRow->addWidget(FPasteKey);
    auto* form = new QFormLayout(this);
    form->addRow(QStringLiteral("受信元"), FSource);
    form->addRow(QStringLiteral("地域コード"), FAreaCode);
    form->addRow(FTraining);
    form->addRow(QStringLiteral("区分"), FClassification);
    form->addRow(QStringLiteral("APIキー"), keyRow);
    form->addRow(FStatus);

    auto* wheelGuard = new TWheelOnlyWhenFocused(this);
    for (QWidget* box : std::initializer_list<QWidget*>{FSource, FAreaCode, FClassification}) {
        box->setFocusPolicy(Qt::StrongFocus);
        box->installEventFilter(wheelGuard);
    }

    const auto changed = [this] {
        ShowStatus();
        if (!FShowing)
            emit Changed();
    };
    connect(FSource, &QComboBox::currentIndexChanged, this, changed);
    connect(FAreaCode, &QSpinBox::editingFinished, this, changed);
    connect(FTraining, &QCheckBox::toggled, this, changed);
    connect(FClassification, &QComboBox::currentIndexChanged, this, changed);
    connect(FKey, &QLineEdit::editingFinished, this, changed);
    connect(FPasteKey, &QPushButton::clicked, this, [this, changed] { PasteInto(FKey, changed); });
}

void TFeedBox::Show(const feed::TFeedSettings& settings, bool keyStored)
{
    FShowing = true;
    FKeyStored = keyStored;
    FSource->setCurrentIndex(std::max(0, FSource->findData(settings.Source)));
    FAreaCode->setValue(settings.AreaCode);
    FTraining->setChecked(settings.Training);
    FClassification->setCurrentIndex(std::max(0, FClassification->findData(settings.Classification)));
    FKey->clear();
    FShowing = false;
    ShowStatus();
}

feed::TFeedSettings TFeedBox::Settings() const
{
    feed::TFeedSettings settings;
    settings.Source = FSource->currentData().toString();
    settings.AreaCode = FAreaCode->value();
    settings.Training = FTraining->isChecked();
    settings.Classification = FClassification->currentData().toString();
    return settings;
}

QString TFeedBox::TypedKey() const
{
    return FKey->text().trimmed();
}

void TFeedBox::ShowStatus()
{
    const bool dmdata = FSource->currentData().toString() == QStringLiteral("dmdata");
    FClassification->setEnabled(dmdata);
    FKey->setEnabled(dmdata);
    FPasteKey->setEnabled(dmdata);
    FKey->setPlaceholderText(FKeyStored ? QStringLiteral("保存済み（変えるときだけ入力）")
                                        : QStringLiteral("DMDATA.JP のコントロールパネルで作ったキー"));
    QString status;
    if (dmdata && !FKeyStored && TypedKey().isEmpty())
        status = QStringLiteral("APIキーを入れてください");
    FStatus->setText(status);
}

} // namespace tremlark::app
