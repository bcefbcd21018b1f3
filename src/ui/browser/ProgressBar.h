// The program's determinate progress bar and the two gradients every
// determinate bar paints with: a light grey for the unfilled part and a
// blue for the filled part, each with a hard edge across the middle.
#pragma once

#include <QColor>
#include <QLinearGradient>
#include <QRectF>
#include <QWidget>

#include <cstdint>

class QPainter;

namespace varn::ui::browser {

class ProgressGradients {
public:
    // Gradients running from the bottom of rect (stop 0) to its top
    // (stop 1): the base colour, 0.97 of it just below the middle, 0.87 of
    // it just above, the base colour again at the top.
    static QLinearGradient progressBackgroundGradient(const QRectF& rect);
    static QLinearGradient progressActiveGradient(const QRectF& rect);
    // The bar's border: black at 15 %.
    static QColor progressBorderColor();

    // Paints a bar into rect: the filled share (fraction of the width,
    // rounded to whole points, from the left) in the active gradient, the
    // rest in the background gradient; empty parts are not painted.  The
    // border is stroked half a point inside rect when border is set.
    static void paintBar(QPainter& painter, const QRectF& rect, double fraction, bool border);

private:
    static QLinearGradient gradientFor(double red, double green, double blue, const QRectF& rect);
};

class ProgressBar : public QWidget {
public:
    explicit ProgressBar(QWidget* parent = nullptr);

    // Each stores the number and asks for a redraw only when it changed.
    void setValue(std::int64_t value);
    void setTotal(std::int64_t total);
    std::int64_t getValue() const { return fValue; }
    std::int64_t getTotal() const { return fTotal; }

    // The drawn share: min(total, value) / total, 0 for a total below 1.
    double fraction() const;
    // Redraws asked for by setValue and setTotal (tests).
    int redrawRequests() const { return fRedrawRequests; }

    QSize sizeHint() const override { return {100, 12}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::int64_t fValue = 0;
    std::int64_t fTotal = 0;
    int fRedrawRequests = 0;
};

}  // namespace varn::ui::browser
