// Text cells that move their text: one point up, or into the vertical
// middle of a taller field (but not while it is edited, so the editor and
// the drawn text stand at the same place), or drawn with a faint shadow.
#pragma once

#include <QColor>
#include <QLabel>
#include <QPointF>
#include <QRect>

namespace varn::ui {

class VCenteredTextFieldCell : public QLabel {
public:
    using QLabel::QLabel;
    // The standard title rectangle moved up by one point.
    static QRect titleRectForBounds(const QRect& standard) { return standard.translated(0, -1); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

class VerticallyCenteredTextFieldCell {
public:
    // The drawing rectangle for a cell whose text is textHeight high: while
    // not editing or selecting, a rectangle d points taller than the text
    // shrinks by d and moves down by d / 2.
    static QRectF drawingRectForBounds(const QRectF& standard, double textHeight, bool editingOrSelecting);
};

class ShadowTextFieldCell : public QLabel {
public:
    using QLabel::QLabel;
    // Black at 0.3 alpha, no blur, one point below the text.
    static QColor shadowColor() { return QColor::fromRgbF(0, 0, 0, 0.3F); }
    static QPointF shadowOffset() { return {0, 1}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace varn::ui
