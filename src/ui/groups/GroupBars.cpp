/*
 * Paints the newsgroup view's bars in three bands, with colours chosen by the bar's kind and, for
 * the bottom line, by whether it sits in the add-groups sheet. paintEvent asks the colour getters
 * and fills just the dirty part of each band.
 */
#include "ui/groups/GroupBars.h"

#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>

namespace varn::ui::groups {

namespace {

QColor barGrey(double white)
{
    return QColor::fromRgbF(static_cast<float>(white), static_cast<float>(white), static_cast<float>(white), 1.0f);
}

}  // namespace

GroupBarView::GroupBarView(Kind kind, QWidget* parent) : QWidget(parent), fKind(kind)
{
    // The three bands cover the whole widget, so Qt need not erase it first; a gap left in
    // paintEvent would show stale pixels.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
}

void GroupBarView::setInAddGroupsWindow(bool in)
{
    fInAddGroupsWindow = in;
    update();
}

QColor GroupBarView::startColor() const
{
    if (fKind == Kind::kFilter)
        return barGrey(236.0 / 255.0);
    return QColor::fromRgbF(213.0f / 255.0f, 238.0f / 255.0f, 1.0f, 1.0f);
}

QColor GroupBarView::endColor() const
{
    if (fKind == Kind::kFilter)
        return barGrey(202.0 / 255.0);
    return QColor::fromRgbF(209.0f / 255.0f, 233.0f / 255.0f, 250.0f / 255.0f, 1.0f);
}

QColor GroupBarView::bottomLineColor() const
{
    if (fKind == Kind::kFilter || fInAddGroupsWindow)
        return barGrey(0.65);
    // Outside the sheet the information bar's line has the gradient's last colour and so blends
    // into it.
    return endColor();
}

void GroupBarView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QRect bounds = rect();
    const QRect dirty = event->rect();
    const QRect top(bounds.left(), bounds.top(), bounds.width(), 1);
    const QRect bottom(bounds.left(), bounds.bottom(), bounds.width(), 1);
    const QRect middle(bounds.left(), bounds.top() + 1, bounds.width(), std::max(0, bounds.height() - 2));
    if (middle.intersects(dirty)) {
        // The gradient spans the whole middle band, not the dirty part, so a partial repaint gives
        // the same colours as a full one.
        QLinearGradient gradient(middle.topLeft(), middle.bottomLeft());
        gradient.setColorAt(0.0, startColor());
        gradient.setColorAt(1.0, endColor());
        painter.fillRect(middle.intersected(dirty), gradient);
    }
    if (top.intersects(dirty))
        painter.fillRect(top.intersected(dirty), Qt::white);
    // In a bar one pixel high both lines fall on the same row, and the white one stays.
    if (bottom.intersects(dirty) && bounds.height() > 1)
        painter.fillRect(bottom.intersected(dirty), bottomLineColor());
}

}  // namespace varn::ui::groups
