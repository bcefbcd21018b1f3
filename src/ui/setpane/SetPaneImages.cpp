/*
 * Turns a picture name and a size into an image or icon and puts it on buttons. setPaneImage looks
 * in its cache, then for a PNG resource, and falls back on drawing a glyph in a tone, both picked
 * by words found in the name. setButtonImage sets the icon and records the name as a property of
 * the button. The role functions only store and read names, so a change of look still needs a call
 * to setButtonImage.
 */
#include "ui/setpane/SetPaneImages.h"

#include "platform/ProgramResources.h"

#include <QAbstractButton>
#include <QHash>
#include <QPainter>
#include <QPainterPath>

namespace varn::ui::setpane {

namespace {

constexpr const char* kSetPaneImageNameProperty = "imageName";

// The first match wins, so a name with both Dark and Selected gets the light tone. Case matters
// here, unlike in the glyph words.
QColor setPaneImageTone(const QString& name)
{
    if (name.contains(QLatin1String("Light")) || name.contains(QLatin1String("Selected")))
        return QColor(236, 237, 240);
    if (name.contains(QLatin1String("Dark")) || name.contains(QLatin1String("BL")))
        return QColor(52, 56, 66);
    if (name.contains(QLatin1String("Template")))
        return QColor(0, 0, 0);
    return QColor(138, 142, 152);
}

// The first word found decides, so a new word must be tested ahead of those it can appear together
// with. TurtleTemplate matches turtle because case is ignored.
void drawSetPaneGlyph(QPainter& painter, const QString& name, const QRectF& box)
{
    const QPointF c = box.center();
    const double r = box.width() / 2;
    auto has = [&name](const char* word) { return name.contains(QLatin1String(word), Qt::CaseInsensitive); };
    if (has("Add")) {
        painter.drawLine(QPointF(c.x() - r * 0.7, c.y()), QPointF(c.x() + r * 0.7, c.y()));
        painter.drawLine(QPointF(c.x(), c.y() - r * 0.7), QPointF(c.x(), c.y() + r * 0.7));
    } else if (has("Action")) {
        painter.drawEllipse(c, r * 0.75, r * 0.75);
        painter.drawEllipse(c, r * 0.25, r * 0.25);
    } else if (has("turtle")) {
        QPainterPath shell;
        shell.moveTo(box.left(), c.y() + r * 0.3);
        // The negative sweep runs clockwise from the left end over the top, and closing the path
        // draws the flat base.
        shell.arcTo(QRectF(box.left() + 1, c.y() - r * 0.6, box.width() - 2, r * 1.8), 180, -180);
        shell.closeSubpath();
        painter.drawPath(shell);
    } else if (has("Throttle")) {
        // drawArc counts in sixteenths of a degree, so 180 * 16 is a half circle, while arcTo
        // above takes plain degrees.
        painter.drawArc(QRectF(box.left(), c.y() - r * 0.6, box.width(), box.width()), 0, 180 * 16);
        painter.drawLine(c + QPointF(0, r * 0.3), c + QPointF(r * 0.5, -r * 0.3));
    } else if (has("Search")) {
        painter.drawEllipse(c - QPointF(r * 0.2, r * 0.2), r * 0.5, r * 0.5);
        painter.drawLine(c + QPointF(r * 0.2, r * 0.2), c + QPointF(r * 0.8, r * 0.8));
    } else if (has("Group")) {
        for (int line = -1; line <= 1; ++line)
            painter.drawLine(QPointF(box.left() + 2, c.y() + line * r * 0.5), QPointF(box.right() - 2, c.y() + line * r * 0.5));
    } else if (has("Draft")) {
        painter.drawRect(QRectF(c.x() - r * 0.6, c.y() - r * 0.8, r * 1.2, r * 1.6));
        painter.drawLine(QPointF(c.x() - r * 0.3, c.y()), QPointF(c.x() + r * 0.3, c.y()));
    } else if (has("Sent")) {
        QPainterPath plane;
        plane.moveTo(box.left() + 1, c.y());
        plane.lineTo(box.right() - 1, box.top() + 2);
        plane.lineTo(c.x(), box.bottom() - 2);
        plane.closeSubpath();
        painter.drawPath(plane);
    } else if (has("Menu")) {
        QPainterPath triangle;
        triangle.moveTo(c.x() - r * 0.5, c.y() - r * 0.25);
        triangle.lineTo(c.x() + r * 0.5, c.y() - r * 0.25);
        triangle.lineTo(c.x(), c.y() + r * 0.35);
        triangle.closeSubpath();
        // The painter has no brush, so the fill takes the pen's colour to keep the tone.
        painter.fillPath(triangle, painter.pen().color());
    } else {
        // A set: a stack of rows.
        for (int line = 0; line < 3; ++line) {
            // For an 18 by 18 picture the box runs from 2 to 16, which puts the rows at y 5, 9 and
            // 13.
            const double y = box.top() + 3 + line * (box.height() - 6) / 2;
            painter.drawEllipse(QPointF(box.left() + 3, y), 1, 1);
            painter.drawLine(QPointF(box.left() + 6, y), QPointF(box.right() - 1, y));
        }
    }
}

QImage drawnSetPaneImage(const QString& name, QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has uninitialised pixels, so it must be cleared before painting.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(setPaneImageTone(name), 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    drawSetPaneGlyph(painter, name, QRectF(QPointF(0, 0), QSizeF(size)).adjusted(2, 2, -2, -2));
    return image;
}

}  // namespace

QImage setPaneImage(const QString& name, QSize size)
{
    // The null image becomes an empty icon in setPaneIcon, which is how an empty name clears a
    // button.
    if (name.isEmpty() || size.isEmpty())
        return {};
    // The cache has no lock, so calls belong on one thread. A picture already held for a name and
    // size is not read from its resource again.
    static QHash<QString, QImage> cache;
    const QString key = name + QLatin1Char('@') + QString::number(size.width()) + QLatin1Char('x') +
                        QString::number(size.height());
    if (const auto found = cache.constFind(key); found != cache.constEnd())
        return *found;
    QImage image;
    const auto path = platform::ResourcePath((name + QStringLiteral(".png")).toStdString());
    if (!path.empty())
        image = QImage(QString::fromStdString(path.string()));
    // A missing or unreadable PNG leaves the image null. A loaded one keeps its proportions when
    // scaled, so 36 by 24 asked for at 18 by 18 comes back as 18 by 12.
    if (image.isNull())
        image = drawnSetPaneImage(name, size);
    else if (image.size() != size)
        image = image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    cache.insert(key, image);
    return image;
}

QIcon setPaneIcon(const QString& name, QSize size)
{
    const QImage image = setPaneImage(name, size);
    return image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
}

void setButtonImage(QAbstractButton* button, const QString& name)
{
    if (button == nullptr)
        return;
    button->setProperty(kSetPaneImageNameProperty, name);
    button->setIcon(setPaneIcon(name, button->iconSize().isValid() ? button->iconSize() : kSetPaneImageSize));
}

QString buttonImageName(const QAbstractButton* button)
{
    return button != nullptr ? button->property(kSetPaneImageNameProperty).toString() : QString();
}

// The icon stays as it is. A role equal to imageName would overwrite what buttonImageName reports.
void setButtonImageRole(QAbstractButton* button, const char* role, const QString& name)
{
    if (button != nullptr)
        button->setProperty(role, name);
}

QString buttonImageRole(const QAbstractButton* button, const char* role)
{
    return button != nullptr ? button->property(role).toString() : QString();
}

}  // namespace varn::ui::setpane
