/*
 * Paints the small column pictures at run time and sets up a horizontal header whose sections can
 * be clicked. headerImage picks the shapes by column identifier and hands them to one helper,
 * which supplies the canvas.
 */
#include "ui/lists/ThreadTableHeaderView.h"

#include <QPainter>
#include <QPainterPath>

#include <functional>

namespace varn::ui {

namespace {

QPixmap HeaderPicture(const std::function<void(QPainter&)>& draw)
{
    QPixmap image(12, 12);
    // A new pixmap's pixels are undefined until filled, so stray ones would show around the
    // shapes.
    image.fill(Qt::transparent);
    {
        // The inner block destroys the painter, which ends painting, before the pixmap is
        // returned.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        draw(painter);
    }
    return image;
}

}  // namespace

ThreadTableHeaderView::ThreadTableHeaderView(QWidget* parent) : QHeaderView(Qt::Horizontal, parent)
{
    setSectionsClickable(true);
    setHighlightSections(false);
}

QPixmap ThreadTableHeaderView::headerImage(const std::string& identifier)
{
    const QColor ink(90, 90, 90);
    if (identifier == "State")   // a dot: read or unread
        return HeaderPicture([&](QPainter& p) {
            p.setPen(Qt::NoPen);
            p.setBrush(ink);
            p.drawEllipse(QRectF(3, 3, 6, 6));
        });
    if (identifier == "Content")   // a page: the body present
        return HeaderPicture([&](QPainter& p) {
            // Half-pixel edges centre the one-pixel pen on whole pixels: the left edge at 2.5
            // fills pixel column 2 and stays sharp under antialiasing.
            p.setPen(QPen(ink, 1));
            p.drawRect(QRectF(2.5, 1.5, 7, 9));
            p.drawLine(QPointF(4, 4.5), QPointF(8, 4.5));
            p.drawLine(QPointF(4, 7), QPointF(8, 7));
        });
    if (identifier == "Thread")   // branches
        return HeaderPicture([&](QPainter& p) {
            p.setPen(QPen(ink, 1.2));
            p.drawLine(QPointF(3, 2), QPointF(3, 10));
            p.drawLine(QPointF(3, 6), QPointF(9, 6));
            p.drawLine(QPointF(3, 10), QPointF(9, 10));
        });
    if (identifier == "Flag")
        return HeaderPicture([&](QPainter& p) {
            p.setPen(QPen(ink, 1.2));
            p.drawLine(QPointF(3, 1), QPointF(3, 11));
            QPainterPath flag;
            flag.moveTo(3, 1.5);
            flag.lineTo(10, 3.5);
            flag.lineTo(3, 6.5);
            p.fillPath(flag, ink);
        });
    return {};
}

}  // namespace varn::ui
