/*
 * Supplies the search browser's pictures by name. An image file in the program's resources comes
 * first; without a usable one, a few known names are drawn with QPainter. A name with neither
 * gives a null image, and searchIcon turns that into an empty icon.
 */
#include "ui/shell/websearch/SearchImages.h"

#include "platform/ProgramResources.h"

#include <QPainter>
#include <QPainterPath>

#include <cstring>
#include <filesystem>

namespace varn::ui {

namespace {

// Draws to fit the box, so one shape serves all sizes. Returns false for an unknown name, with
// nothing painted.
bool drawSearchPicture(QPainter& painter, const char* name, const QRectF& box)
{
    const auto is = [name](const char* known) { return std::strcmp(name, known) == 0; };
    const QPointF c = box.center();
    const double r = std::min(box.width(), box.height()) / 2;
    if (is("DeleteNormal") || is("DeletePressed")) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(is("DeletePressed") ? QColor(90, 90, 96) : QColor(170, 170, 176));
        painter.drawEllipse(c, r, r);
        painter.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap));
        // Half the width of the cross: in a box 14 wide, r is 7 and each arm reaches 2.94 from the
        // centre.
        const double d = r * 0.42;
        painter.drawLine(c + QPointF(-d, -d), c + QPointF(d, d));
        painter.drawLine(c + QPointF(d, -d), c + QPointF(-d, d));
        return true;
    }
    if (is("Checkmark")) {
        painter.setPen(QPen(QColor(60, 140, 60), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        QPainterPath tick;
        // In a box from 1 to 15, the tick runs from (3, 8) down to (6.88, 13) and up to (14, 3).
        tick.moveTo(box.left() + 2, c.y());
        tick.lineTo(box.left() + box.width() * 0.42, box.bottom() - 2);
        tick.lineTo(box.right() - 1, box.top() + 2);
        painter.drawPath(tick);
        return true;
    }
    if (is("DefaultURLIcon")) {
        painter.setPen(QPen(QColor(100, 120, 150), 1.2));
        painter.drawEllipse(c, r - 1, r - 1);
        // The narrow ellipse and the line across make the circle look like a globe.
        painter.drawEllipse(c, (r - 1) * 0.45, r - 1);
        painter.drawLine(QPointF(box.left() + 1, c.y()), QPointF(box.right() - 1, c.y()));
        return true;
    }
    if (is("searchBookmark2Template")) {
        painter.setPen(QPen(Qt::black, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        QPainterPath book;
        // The outline starts at the top of the spine, which dips below the outer corners like an
        // open book.
        book.moveTo(c.x(), box.top() + 3);
        book.lineTo(box.left() + 1, box.top() + 1);
        book.lineTo(box.left() + 1, box.bottom() - 2);
        book.lineTo(c.x(), box.bottom());
        book.lineTo(box.right() - 1, box.bottom() - 2);
        book.lineTo(box.right() - 1, box.top() + 1);
        book.closeSubpath();
        painter.drawPath(book);
        painter.drawLine(QPointF(c.x(), box.top() + 3), QPointF(c.x(), box.bottom()));
        return true;
    }
    return false;
}

}  // namespace

QImage searchImage(const char* name, QSize size)
{
    const auto path = platform::ResourcePath(std::string(name) + ".png");
    // A stored file that can't be read as an image falls through to the drawing. Scaling keeps the
    // proportions, so a 32 by 16 file asked for at 16 by 16 comes back as 16 by 8.
    if (!path.empty() && std::filesystem::exists(path))
        if (QImage stored(QString::fromStdString(path.string())); !stored.isNull())
            return stored.size() == size ? stored : stored.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it must be cleared before drawing.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The box is one pixel smaller on each side, which leaves room for the pen's width at the
    // edges.
    if (!drawSearchPicture(painter, name, QRectF(QPointF(0, 0), QSizeF(size)).adjusted(1, 1, -1, -1)))
        return {};
    return image;
}

QIcon searchIcon(const char* name, QSize size)
{
    const QImage image = searchImage(name, size);
    return image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
}

}  // namespace varn::ui
