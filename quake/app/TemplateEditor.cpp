#include "TemplateEditor.h"

#include "quake/TremlarkCommonUnit.h"
#include "quake/TweetTemplate.h"
#include "quake/engine/TweetLimit.h"
#include "wrenpost2/TweetLength.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <exception>

namespace tremlark::app {
namespace {

const std::array<QString, 4> SeparatorCaptions{QStringLiteral("半角空白"), QStringLiteral("全角空白"),
                                               QStringLiteral("カンマ"), QStringLiteral("改行")};
const std::array<QString, 4> SeparatorTokens{HalfSpaceToken, FullSpaceToken, CommaToken, LineBreakToken};

} // namespace

TTemplateEditor::TTemplateEditor(const TTemplateEditorSetup& setup, QStringList& items, QWidget* parent)
    : QWidget(parent), FSetup(setup), FList(items), FEnable(new QCheckBox(setup.EnableCaption)), FTopBand(new QWidget),
      FSecondBand(new QWidget), FNames(new QListWidget), FLiteral(new QLineEdit), FTemplate(new QListWidget),
      FLength(new QLabel(QStringLiteral("文字数:"))), FWeighted(new QLabel),
      FAddItem(new QPushButton(QStringLiteral("追加 →"))), FAddLiteral(new QPushButton(QStringLiteral("追加 →"))),
      FAddSeparator(new QPushButton(QStringLiteral("追加 →"))), FDelete(new QPushButton(QStringLiteral("← 削除"))),
      FDown(new QPushButton(QStringLiteral("↓"))), FUp(new QPushButton(QStringLiteral("↑"))),
      FSample(new QPushButton(QStringLiteral("出力例")))
{
    auto* top = new QHBoxLayout;
    top->addWidget(FEnable);
    top->addStretch();
    top->addWidget(FTopBand);
    FTopBand->setLayout(new QHBoxLayout);
    FTopBand->layout()->setContentsMargins(0, 0, 0, 0);
    auto* second = new QHBoxLayout(FSecondBand);
    second->setContentsMargins(0, 0, 0, 0);
    FSecondBand->hide();

    auto* itemGroup = new QGroupBox(setup.ItemGroupCaption);
    auto* itemLayout = new QVBoxLayout(itemGroup);
    FNames->addItems(setup.ItemNames);
    itemLayout->addWidget(FNames);
    itemLayout->addWidget(FAddItem);

    auto* literalGroup = new QGroupBox(QStringLiteral("文字情報"));
    auto* literalLayout = new QHBoxLayout(literalGroup);
    literalLayout->addWidget(FLiteral, 1);
    literalLayout->addWidget(FAddLiteral);

    auto* separatorGroup = new QGroupBox(QStringLiteral("区切り文字"));
    auto* separatorLayout = new QGridLayout(separatorGroup);
    for (std::size_t i = 0; i < FSeparators.size(); ++i) {
        FSeparators[i] = new QRadioButton(SeparatorCaptions[i]);
        separatorLayout->addWidget(FSeparators[i], static_cast<int>(i / 2), static_cast<int>(i % 2));
    }
    FSeparators[0]->setChecked(true);
    separatorLayout->addWidget(FAddSeparator, 2, 0, 1, 2);

    auto* left = new QVBoxLayout;
    left->addWidget(itemGroup, 1);
    left->addWidget(literalGroup);
    left->addWidget(separatorGroup);

    auto* templateGroup = new QGroupBox(QStringLiteral("選択された項目"));
    auto* templateLayout = new QVBoxLayout(templateGroup);
    templateLayout->addWidget(FTemplate);
    auto* lengths = new QHBoxLayout;
    lengths->addWidget(FLength);
    lengths->addStretch();
    lengths->addWidget(FWeighted);
    templateLayout->addLayout(lengths);
    FWeighted->setToolTip(QStringLiteral("出力例をサービスの数え方で数えた文字数です。上限を超える分は、"
                                         "投稿のときに最後に収まる改行で切って「…」を付けます。"
                                         "「リンク有」は出力例にリンク（震源地図URLなど）が含まれることを示します。"
                                         "従量課金では、リンク付きの投稿は割高になります。"));
    auto* rowButtons = new QHBoxLayout;
    rowButtons->addWidget(FDelete);
    rowButtons->addWidget(FDown);
    rowButtons->addWidget(FUp);
    rowButtons->addWidget(FSample);
    templateLayout->addLayout(rowButtons);

    auto* body = new QHBoxLayout;
    body->addLayout(left, 1);
    body->addWidget(templateGroup, 1);
    auto* outer = new QVBoxLayout(this);
    outer->addLayout(top);
    outer->addWidget(FSecondBand);
    outer->addLayout(body);
    // The page is small: tight groups leave the lists their room.
    outer->setContentsMargins(4, 4, 4, 4);
    for (QGroupBox* group : {itemGroup, literalGroup, separatorGroup, templateGroup}) {
        group->layout()->setContentsMargins(4, 2, 4, 4);
        group->layout()->setSpacing(2);
    }

    connect(FTemplate, &QListWidget::currentRowChanged, this, [this](int row) { FList.Select(row); });
    connect(FAddItem, &QPushButton::clicked, this, [this] { Guarded(FSetup.AddItemPlace, [this] { AddItem(); }); });
    connect(FAddLiteral, &QPushButton::clicked, this,
            [this] { Guarded(FSetup.AddLiteralPlace, [this] { AddLiteral(); }); });
    connect(FAddSeparator, &QPushButton::clicked, this, [this] { AddSeparator(); });
    connect(FDelete, &QPushButton::clicked, this, [this] { DeleteRow(); });
    connect(FDown, &QPushButton::clicked, this, [this] { Guarded(FSetup.MoveDownPlace, [this] { MoveDown(); }); });
    connect(FUp, &QPushButton::clicked, this, [this] { Guarded(FSetup.MoveUpPlace, [this] { MoveUp(); }); });
    connect(FSample, &QPushButton::clicked, this, &TTemplateEditor::SampleClicked);
    ShowItems();
}

template <typename Action> void TTemplateEditor::Guarded(const QString& place, Action action)
{
    try {
        action();
    } catch (const std::exception& e) {
        WriteErrorLog(place, QString::fromUtf8(e.what()));
    }
}

void TTemplateEditor::Reload()
{
    FList.Select(-1);
    ShowItems();
}

void TTemplateEditor::SetLengthText(const QString& text)
{
    FLength->setText(text);
}

void TTemplateEditor::SetWeightedLength(const TTextWeight& weight)
{
    FWeighted->setText(tremlark::WeightedLengthLabel(weight));
    FWeighted->setStyleSheet(weight.Length > wrenpost::MaxWeightedTweetLength ? QStringLiteral("color: #c00000;")
                                                                              : QString());
}

void TTemplateEditor::AddItem()
{
    const QListWidgetItem* chosen = FNames->currentItem();
    if (!chosen || !FNames->currentItem()->isSelected())
        return;
    if (!FList.AddItem(chosen->text()))
        return;
    ShowItems();
    emit ItemsChanged();
}

void TTemplateEditor::AddLiteral()
{
    if (!FList.AddLiteral(FLiteral->text()))
        return;
    ShowItems();
    emit ItemsChanged();
}

void TTemplateEditor::AddSeparator()
{
    for (std::size_t i = 0; i < FSeparators.size(); ++i) {
        if (FSeparators[i]->isChecked()) {
            FList.AddSeparator(SeparatorTokens[i]);
            ShowItems();
            emit ItemsChanged();
            return;
        }
    }
}

void TTemplateEditor::DeleteRow()
{
    if (!FList.DeleteSelected())
        return;
    ShowItems();
    emit ItemsChanged();
}

void TTemplateEditor::MoveDown()
{
    if (FList.MoveDown())
        ShowItems();
}

void TTemplateEditor::MoveUp()
{
    if (FList.MoveUp())
        ShowItems();
}

void TTemplateEditor::ShowItems()
{
    const int selected = FList.Selected();
    const QSignalBlocker quiet(FTemplate);
    FTemplate->clear();
    FTemplate->addItems(FList.Items());
    FTemplate->setCurrentRow(selected);
}

} // namespace tremlark::app
