#pragma once

#include <QWidget>

namespace quillbench::app {

// A step's state indicator: a 16 x 16 filled circle without outline, lime for the current step.
class TStateCircle : public QWidget
{
    Q_OBJECT
public:
    explicit TStateCircle(QWidget* parent = nullptr);

    void SetCurrent(bool current);
    bool Current() const { return FCurrent; }
    QColor FillColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool FCurrent = false;
};

} // namespace quillbench::app
