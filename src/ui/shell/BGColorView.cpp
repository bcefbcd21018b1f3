/*
 * Paints one solid colour: setting it schedules a repaint, and each paint fills just the rectangle
 * that needs it, blending a translucent colour.
 */
#include "ui/shell/BGColorView.h"

#include <QPaintEvent>
#include <QPainter>

namespace varn::ui {

BGColorView::BGColorView(QWidget* parent) : QWidget(parent), fColor(QColor::fromRgbF(0.9F, 0.9F, 0.9F, 1.0F)) {}

void BGColorView::setBackgroundColor(const QColor& color)
{
    fColor = color;
    update();
}

void BGColorView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), fColor);
}

}  // namespace varn::ui
