#pragma once

#include <QWidget>

class QPushButton;
class QTableWidget;

namespace quillbench::app {

// The scope chooser: an overlay over the whole main window (opacity 0.9) holding, 40 units in
// from every side, the grid of known scopes with a check column and the "Apply" and "Cancel" bar.
class TScopeChooser : public QWidget
{
    Q_OBJECT
public:
    explicit TScopeChooser(QWidget* parent);

    // InitScopeGrid: one unchecked row per scope of the table.
    void InitScopeGrid();
    // Checks exactly the rows that the scopes text names, then shows the overlay in front.
    void Open(const QString& scopesText);
    // The checked scopes in grid order, blank-separated.
    QString CheckedScopesText() const;

signals:
    void Applied(const QString& scopesText);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QTableWidget* FStringGrid1;
    QPushButton* FButton9;
    QPushButton* FButton11;
};

} // namespace quillbench::app
