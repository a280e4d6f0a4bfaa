#include "ScopeChooser.h"

#include "demo/ScopeTable.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
constexpr int Margin = 40;
constexpr double Opacity = 0.9;
constexpr int DescriptionWidth = 407;
constexpr int CheckColumn = 0;
constexpr int ScopeColumn = 1;
constexpr int DescriptionColumn = 2;
} // namespace

TScopeChooser::TScopeChooser(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Rectangle12"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#Rectangle12 { background: #808080; } #ScopePanel { background: white; }"));
    auto* effect = new QGraphicsOpacityEffect(this);
    effect->setOpacity(Opacity);
    setGraphicsEffect(effect);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(Margin, Margin, Margin, Margin);
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("ScopePanel"));
    panel->setAttribute(Qt::WA_StyledBackground);
    outer->addWidget(panel);

    auto* layout = new QVBoxLayout(panel);
    StringGrid1 = new QTableWidget(0, 3, panel);
    StringGrid1->setObjectName(QStringLiteral("StringGrid1"));
    StringGrid1->setHorizontalHeaderLabels({QString(), QStringLiteral("Scope"), QStringLiteral("Description")});
    StringGrid1->setAlternatingRowColors(true);
    StringGrid1->verticalHeader()->hide();
    StringGrid1->setColumnWidth(CheckColumn, 32);
    StringGrid1->setColumnWidth(ScopeColumn, 140);
    StringGrid1->setColumnWidth(DescriptionColumn, DescriptionWidth);
    layout->addWidget(StringGrid1, 1);

    auto* bar = new QGridLayout;
    Button9 = new QPushButton(QStringLiteral("Apply"), panel);
    Button9->setObjectName(QStringLiteral("Button9"));
    Button11 = new QPushButton(QStringLiteral("Cancel"), panel);
    Button11->setObjectName(QStringLiteral("Button11"));
    bar->addWidget(Button9, 0, 0);
    bar->addWidget(Button11, 0, 1);
    bar->setColumnStretch(0, 1);
    bar->setColumnStretch(1, 1);
    layout->addLayout(bar);

    connect(Button9, &QPushButton::clicked, this, [this] {
        hide();
        emit Applied(CheckedScopesText());
    });
    connect(Button11, &QPushButton::clicked, this, &QWidget::hide);
    parent->installEventFilter(this);
    setGeometry(parent->rect());
    hide();
}

void TScopeChooser::InitScopeGrid()
{
    const std::vector<TScopeRow> rows = ScopeRows();
    StringGrid1->setRowCount(static_cast<int>(ScopeTable().size()));
    for (int row = 0; row < static_cast<int>(rows.size()); ++row) {
        auto* check = new QTableWidgetItem;
        check->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        check->setCheckState(Qt::Unchecked);
        check->setTextAlignment(Qt::AlignCenter);
        StringGrid1->setItem(row, CheckColumn, check);
        StringGrid1->setItem(row, ScopeColumn, new QTableWidgetItem(rows[row].Scope));
        StringGrid1->setItem(row, DescriptionColumn, new QTableWidgetItem(rows[row].Description));
    }
}

void TScopeChooser::Open(const QString& scopesText)
{
    for (int row = 0; row < StringGrid1->rowCount(); ++row) {
        QTableWidgetItem* check = StringGrid1->item(row, CheckColumn);
        const QTableWidgetItem* scope = StringGrid1->item(row, ScopeColumn);
        if (check && scope)
            check->setCheckState(ScopeChecked(scopesText, scope->text()) ? Qt::Checked : Qt::Unchecked);
    }
    setGeometry(parentWidget()->rect());
    show();
    raise();
}

QString TScopeChooser::CheckedScopesText() const
{
    QStringList checked;
    for (int row = 0; row < StringGrid1->rowCount(); ++row) {
        const QTableWidgetItem* check = StringGrid1->item(row, CheckColumn);
        const QTableWidgetItem* scope = StringGrid1->item(row, ScopeColumn);
        if (check && scope && check->checkState() == Qt::Checked)
            checked << scope->text();
    }
    return ScopesText(checked);
}

bool TScopeChooser::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}
