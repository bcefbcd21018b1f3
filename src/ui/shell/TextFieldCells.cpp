/*
 * Paints label text by hand in place of QLabel's own painting, so the rectangle can be shifted
 * first. Both paint events go through one helper that takes its text, font and alignment from the
 * label; the vertical centring is pure arithmetic on rectangles.
 */
#include "ui/shell/TextFieldCells.h"

#include <QPainter>
#include <QStyle>

namespace varn::ui {

namespace {

// The label's text laid out in r with its alignment, the last line elided.
void drawText(QPainter& painter, const QLabel& label, const QRect& r, const QColor& color)
{
    painter.setPen(color);
    painter.setFont(label.font());
    const QString text = label.fontMetrics().elidedText(label.text(), Qt::ElideRight, r.width());
    painter.drawText(r, int(label.alignment()), text);
}

}  // namespace

void VCenteredTextFieldCell::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    drawText(painter, *this, titleRectForBounds(contentsRect()), palette().color(foregroundRole()));
}

QRectF VerticallyCenteredTextFieldCell::drawingRectForBounds(const QRectF& standard, double textHeight,
                                                             bool editingOrSelecting)
{
    if (editingOrSelecting)
        return standard;
    // A field 30 high with text 14 high gives d = 16: the rectangle starts 8 lower and is 14 high.
    // Text as tall as the field or taller keeps the standard rectangle.
    const double d = standard.height() - textHeight;
    if (d <= 0)
        return standard;
    return QRectF(standard.x(), standard.y() + d / 2, standard.width(), standard.height() - d);
}

void ShadowTextFieldCell::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect r = contentsRect();
    // The shadow goes first, so that the text proper covers it where they overlap.
    drawText(painter, *this, r.translated(shadowOffset().toPoint()), shadowColor());
    drawText(painter, *this, r, palette().color(foregroundRole()));
}

}  // namespace varn::ui
