/*
 * Draws a strip of find marks over the right edge of its parent: setTops() stores the positions,
 * placeOver() turns them into rectangles, and paintEvent() fills those.
 */
#include "ui/display/MessageScrollerMarks.h"

#include "ui/display/MessageFind.h"

#include <QPainter>

namespace varn::ui {

MessageScrollbarHighlighter::MessageScrollbarHighlighter(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setObjectName(QStringLiteral("MessageScrollbarHighlighter"));
}

// Only stores the values; the marks stay as they were until placeOver() runs.
void MessageScrollbarHighlighter::setTops(std::vector<double> tops, double documentHeight)
{
    fTops = std::move(tops);
    fDocumentHeight = documentHeight;
}

void MessageScrollbarHighlighter::placeOver(int scrollerWidth)
{
    if (parentWidget() == nullptr || scrollerWidth <= 0) {
        hide();
        return;
    }
    setGeometry(parentWidget()->width() - scrollerWidth, 0, scrollerWidth, parentWidget()->height());
    // The marks are scaled to the strip's own size, so the geometry has to be set first.
    fMarks = scrollerMarks(fTops, fDocumentHeight, width(), height());
    show();
    raise();
    update();
}

void MessageScrollbarHighlighter::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    for (const QRect& mark : fMarks)
        painter.fillRect(mark, QColor::fromRgb(kMarkColor));
}

}  // namespace varn::ui
