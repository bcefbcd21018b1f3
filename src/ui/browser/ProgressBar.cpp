/*
 * Paints determinate progress bars, for the ProgressBar widget and for callers that hand paintBar
 * a painter and a rectangle of their own. The widget keeps a value and a total; its setters
 * request a repaint, paintEvent turns the two into a fraction, and paintBar splits the rectangle
 * there.
 */
#include "ui/browser/ProgressBar.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace varn::ui::browser {

QLinearGradient ProgressGradients::gradientFor(double red, double green, double blue, const QRectF& rect)
{
    // The factor darkens all three channels alike: the background's 0.94 at 0.87 becomes about
    // 0.818.
    auto scaled = [&](double factor) {
        return QColor::fromRgbF(float(std::min(1.0, red * factor)), float(std::min(1.0, green * factor)),
                                float(std::min(1.0, blue * factor)), 1.0f);
    };
    // Bottom to top.  Two stops at one position would be merged, so the
    // upper half begins at the next representable position: a hard edge.
    QLinearGradient gradient(rect.left(), rect.bottom(), rect.left(), rect.top());
    gradient.setColorAt(0.0, scaled(1.0));
    gradient.setColorAt(0.5, scaled(0.97));
    gradient.setColorAt(std::nextafter(0.5, 1.0), scaled(0.87));
    gradient.setColorAt(1.0, scaled(1.0));
    return gradient;
}

QLinearGradient ProgressGradients::progressBackgroundGradient(const QRectF& rect)
{
    return gradientFor(0.94, 0.94, 0.94, rect);
}

QLinearGradient ProgressGradients::progressActiveGradient(const QRectF& rect)
{
    return gradientFor(0.38, 0.63, 0.92, rect);
}

QColor ProgressGradients::progressBorderColor() { return QColor::fromRgbF(0, 0, 0, 0.15f); }

void ProgressGradients::paintBar(QPainter& painter, const QRectF& rect, double fraction, bool border)
{
    fraction = std::clamp(fraction, 0.0, 1.0);
    // Both parts use this one rounded split, so they meet without gap or overlap: width 101 at 0.5
    // gives 51 filled and 50 empty.
    const double split = std::round(fraction * rect.width());
    const QRectF filled(rect.left(), rect.top(), split, rect.height());
    const QRectF empty(rect.left() + split, rect.top(), rect.width() - split, rect.height());
    if (filled.width() > 0)
        painter.fillRect(filled, progressActiveGradient(rect));
    if (empty.width() > 0)
        painter.fillRect(empty, progressBackgroundGradient(rect));
    if (border) {
        // The caller's pen and brush come back after the border.
        painter.save();
        painter.setPen(QPen(progressBorderColor(), 1.0));
        painter.setBrush(Qt::NoBrush);
        // A pen one wide is centred on its path, so the half-point inset keeps the whole stroke
        // inside rect.
        painter.drawRect(rect.adjusted(0.5, 0.5, -0.5, -0.5));
        painter.restore();
    }
}

ProgressBar::ProgressBar(QWidget* parent) : QWidget(parent) {}

void ProgressBar::setValue(std::int64_t value)
{
    if (value == fValue)
        return;
    fValue = value;
    ++fRedrawRequests;
    update();
}

void ProgressBar::setTotal(std::int64_t total)
{
    if (total == fTotal)
        return;
    fTotal = total;
    ++fRedrawRequests;
    update();
}

double ProgressBar::fraction() const
{
    if (fTotal < 1)
        return 0.0;
    // 1500 of 1000 gives 1.0. A negative value gives a negative share, which paintBar clamps to 0.
    return double(std::min(fTotal, fValue)) / double(fTotal);
}

// The default goes straight into the field, so painting requests no further repaint, and getTotal
// answers 1000 afterwards.
void ProgressBar::paintEvent(QPaintEvent*)
{
    // A bar whose total was never set counts in thousandths.
    if (fTotal == 0)
        fTotal = 1000;
    QPainter painter(this);
    ProgressGradients::paintBar(painter, QRectF(rect()), fraction(), true);
}

}  // namespace varn::ui::browser
