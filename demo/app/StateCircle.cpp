/*
 * Draws a fixed-size dot from one flag: SetCurrent changes it and schedules a repaint, and
 * paintEvent takes the colour from FillColor.
 */
#include "StateCircle.h"

#include <QPainter>

namespace quillbench::app {
namespace {
// Colours are written as 0xAARRGGBB, so the leading FF makes them opaque.
constexpr QRgb CurrentColor = 0xFF00FF00;
constexpr QRgb OtherColor = 0xFFE0E0E0;
constexpr int Diameter = 16;
} // namespace

TStateCircle::TStateCircle(QWidget* parent) : QWidget(parent)
{
    setFixedSize(Diameter, Diameter);
}

void TStateCircle::SetCurrent(bool current)
{
    // An unchanged state costs no repaint.
    if (FCurrent == current)
        return;
    FCurrent = current;
    update();
}

QColor TStateCircle::FillColor() const
{
    return QColor::fromRgba(FCurrent ? CurrentColor : OtherColor);
}

void TStateCircle::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(FillColor());
    painter.drawEllipse(rect());
}

} // namespace quillbench::app
