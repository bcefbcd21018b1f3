/*
 * Measures fonts for line layout. One function returns the font's own line spacing; the other two
 * lay the given text out as one line and combine that line's ascent and descent. Those two can
 * exceed the font's own figures when a fallback font supplies some glyphs.
 */
#include "ui/common/FontExtensions.h"

#include <QFontMetricsF>
#include <QTextLayout>
#include <QTextLine>

#include <cmath>

namespace varn::ui {

namespace {

struct LineMetrics {
    qreal ascent = 0;
    qreal descent = 0;
};

LineMetrics MeasureOneLine(const QString& text, const QFont& font)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    LineMetrics metrics;
    if (line.isValid()) {
        // Room for one character more than the text has, so the line isn't broken early.
        line.setNumColumns(int(text.size()) + 1);
        metrics.ascent = line.ascent();
        metrics.descent = line.descent();
    } else {
        QFontMetricsF fm(font);
        metrics.ascent = fm.ascent();
        metrics.descent = fm.descent();
    }
    layout.endLayout();
    return metrics;
}

}  // namespace

inline namespace VarnExtensions {

qreal defaultViewLineHeight(const QFont& font)
{
    return QFontMetricsF(font).lineSpacing();
}

}  // namespace VarnExtensions

qreal fontAscentPlusDescent(const QString& text, const QFont& font)
{
    LineMetrics m = MeasureOneLine(text, font);
    return std::ceil(m.ascent + m.descent);
}

qreal fontAscentMinusDescent(const QString& text, const QFont& font)
{
    LineMetrics m = MeasureOneLine(text, font);
    // For example, 11.2 - 3.5 = 7.7 becomes 8.
    return std::ceil(m.ascent - m.descent);
}

}  // namespace varn::ui
