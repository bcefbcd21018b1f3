/*
 * Loads named PNG resources into images and paints them in place of the standard widget drawing. A
 * setter stores the loaded image and asks for a repaint; paintEvent then takes whatever
 * currentImage picks, and a null image hands the drawing back to QPushButton.
 */
#include "ui/shell/ImagePopUpButton.h"

#include "platform/ProgramResources.h"

#include <QPainter>
#include <QPixmap>

#include <cmath>

namespace varn::ui {

namespace {

QImage namedImage(const QString& name)
{
    // Without this test an empty name would look up a file called ".png".
    if (name.isEmpty())
        return {};
    const auto path = platform::ResourcePath((name + QStringLiteral(".png")).toStdString());
    return path.empty() ? QImage() : QImage(QString::fromStdString(path.string()));
}

}  // namespace

void ImagePopUpButtonCell::setNormalImage(const QString& name)
{
    fNormal = namedImage(name);
    update();
}

void ImagePopUpButtonCell::setPushedImage(const QString& name)
{
    fPushed = namedImage(name);
    update();
}

const QImage& ImagePopUpButtonCell::currentImage() const
{
    // A button without a pushed image keeps its normal one while held down.
    if (isDown() && !fPushed.isNull())
        return fPushed;
    return fNormal;
}

void ImagePopUpButtonCell::paintEvent(QPaintEvent* event)
{
    const QImage& image = currentImage();
    if (image.isNull()) {
        QPushButton::paintEvent(event);
        return;
    }
    QPainter painter(this);
    // Dividing by 2.0 keeps the half for rounding: width 41 and image 20 give 10.5, so x is 11. An
    // image wider than the button gets a negative x and is cropped on both sides.
    const int x = static_cast<int>(std::lround((width() - image.width()) / 2.0));
    const int y = static_cast<int>(std::lround((height() - image.height()) / 2.0));
    painter.drawImage(QPoint(x, y), image);
}

// Stretches the pixmap over the whole contents rectangle with smoothing on; its aspect ratio is
// not kept.
void ImageViewNoInterpolation::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPixmap picture = pixmap();
    if (!picture.isNull())
        painter.drawPixmap(contentsRect(), picture);
    painter.restore();
    if (picture.isNull())
        QLabel::paintEvent(event);
}

}  // namespace varn::ui
