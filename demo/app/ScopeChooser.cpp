/*
 * Lays a checkable grid of scopes over the parent widget and hands the choice back as text.
 * InitScopeGrid has to fill the rows before Open, which only sets the marks of rows it finds.
 * Apply reads the marks back and emits them; Cancel merely hides the overlay, and the marks it
 * leaves are overwritten by the next Open.
 */
#include "ScopeChooser.h"

#include "demo/ScopeTable.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace quillbench::app {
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
    // A QWidget subclass paints the background of its style sheet only with this attribute.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#Rectangle12 { background: #808080; } #ScopePanel { background: white; }"));
    // The effect covers the overlay with all its children, so the panel and the grid are slightly
    // see-through too.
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
    FStringGrid1 = new QTableWidget(0, 3, panel);
    FStringGrid1->setObjectName(QStringLiteral("StringGrid1"));
    FStringGrid1->setHorizontalHeaderLabels({QString(), QStringLiteral("Scope"), QStringLiteral("Description")});
    FStringGrid1->setAlternatingRowColors(true);
    FStringGrid1->verticalHeader()->hide();
    FStringGrid1->setColumnWidth(CheckColumn, 32);
    FStringGrid1->setColumnWidth(ScopeColumn, 140);
    FStringGrid1->setColumnWidth(DescriptionColumn, DescriptionWidth);
    layout->addWidget(FStringGrid1, 1);

    auto* bar = new QGridLayout;
    FButton9 = new QPushButton(QStringLiteral("Apply"), panel);
    FButton9->setObjectName(QStringLiteral("Button9"));
    FButton11 = new QPushButton(QStringLiteral("Cancel"), panel);
    FButton11->setObjectName(QStringLiteral("Button11"));
    bar->addWidget(FButton9, 0, 0);
    bar->addWidget(FButton11, 0, 1);
    bar->setColumnStretch(0, 1);
    bar->setColumnStretch(1, 1);
    layout->addLayout(bar);

    connect(FButton9, &QPushButton::clicked, this, [this] {
        // Hidden first, so that a receiver of Applied already finds the window uncovered.
        hide();
        emit Applied(CheckedScopesText());
    });
    connect(FButton11, &QPushButton::clicked, this, &QWidget::hide);
    // No layout sizes the overlay, so it watches the parent's resize events itself. The parent is
    // used here untested and must not be null.
    parent->installEventFilter(this);
    setGeometry(parent->rect());
    hide();
}

void TScopeChooser::InitScopeGrid()
{
    const std::vector<TScopeRow> rows = ScopeRows();
    FStringGrid1->setRowCount(static_cast<int>(ScopeTable().size()));
    for (int row = 0; row < static_cast<int>(rows.size()); ++row) {
        auto* check = new QTableWidgetItem;
        // Without ItemIsEditable a click can toggle the mark but can't open the cell for typing.
        check->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        check->setCheckState(Qt::Unchecked);
        check->setTextAlignment(Qt::AlignCenter);
        // The grid takes ownership of the items and deletes those they replace, so filling it
        // again leaks nothing.
        FStringGrid1->setItem(row, CheckColumn, check);
        FStringGrid1->setItem(row, ScopeColumn, new QTableWidgetItem(rows[row].Scope));
        FStringGrid1->setItem(row, DescriptionColumn, new QTableWidgetItem(rows[row].Description));
    }
}

void TScopeChooser::Open(const QString& scopesText)
{
    for (int row = 0; row < FStringGrid1->rowCount(); ++row) {
        QTableWidgetItem* check = FStringGrid1->item(row, CheckColumn);
        const QTableWidgetItem* scope = FStringGrid1->item(row, ScopeColumn);
        if (check && scope)
            check->setCheckState(ScopeChecked(scopesText, scope->text()) ? Qt::Checked : Qt::Unchecked);
    }
    setGeometry(parentWidget()->rect());
    show();
    // Brings the overlay above siblings that were created or raised after it.
    raise();
}

QString TScopeChooser::CheckedScopesText() const
{
    QStringList checked;
    for (int row = 0; row < FStringGrid1->rowCount(); ++row) {
        const QTableWidgetItem* check = FStringGrid1->item(row, CheckColumn);
        const QTableWidgetItem* scope = FStringGrid1->item(row, ScopeColumn);
        // A row that lacks one of its items is skipped. With a and c checked among a, b and c, the
        // list holds a and c.
        if (check && scope && check->checkState() == Qt::Checked)
            checked << scope->text();
    }
    return ScopesText(checked);
}

bool TScopeChooser::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    // The event is passed on and not swallowed, so the parent still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

} // namespace quillbench::app
