/*
 * Paints and measures the small widgets of the filter bars. The progress arrows are driven by a
 * timer whose ticks advance a phase that the paint code turns into a rotation. The restriction
 * button lets the style draw its frame, then lays its own title and arrows over it, and its
 * measuring code uses the same fonts and insets as its painting. The two background views fill
 * themselves by hand, and the article bar also reports size changes through a callback.
 */
#include "ui/lists/FilterBarParts.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QStyleOptionToolButton>
#include <QTextLayout>
#include <QTimerEvent>

#include <cmath>

namespace varn::ui {

namespace {

QFont SystemFont12(bool bold)
{
    QFont font;
    font.setPointSizeF(12);
    font.setBold(bold);
    return font;
}

constexpr int kTitleInset = 6;
constexpr int kArrowArea = 16;

}  // namespace

ProgressArrows::ProgressArrows(QWidget* parent) : QWidget(parent)
{
    resize(sizeHint());
}

void ProgressArrows::startAnimation()
{
    // The timer id doubles as the running flag: 0 means no timer, so a repeated start keeps the
    // existing one instead of leaking it. At 80 ms a tick, the twelve phases take 960 ms for a
    // full turn.
    fAnimating = true;
    if (!fTimer)
        fTimer = startTimer(80);
}

void ProgressArrows::stopAnimation()
{
    fAnimating = false;
    if (fTimer)
        killTimer(fTimer);
    // Clearing the id lets the next startAnimation create a timer again.
    fTimer = 0;
    update();
}

void ProgressArrows::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != fTimer)
        return;
    fPhase = (fPhase + 1) % 12;
    update();
}

void ProgressArrows::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    const double radius = std::min(width(), height()) / 2.0 - 1;
    for (int i = 0; i < 12; ++i) {
        // Spokes are 30 degrees apart, and the phase shifts all of them by whole steps, so the
        // pattern turns without any spoke changing its place in the fade.
        const double angle = (i + fPhase) * M_PI / 6;
        QColor color(60, 60, 60);
        // Opacity rises with i from 0.15 at spoke 0 to 1.0 at spoke 11, which makes the last one
        // the head of the trail.
        color.setAlphaF(float(0.15 + 0.85 * i / 11.0));
        painter.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(centre + QPointF(std::cos(angle), std::sin(angle)) * radius * 0.45,
                         centre + QPointF(std::cos(angle), std::sin(angle)) * radius);
    }
}

RestrictionButton::RestrictionButton(QWidget* parent) : QToolButton(parent)
{
    setPopupMode(QToolButton::InstantPopup);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    setFont(SystemFont12(false));
}

void RestrictionButton::setTitle(const BoldRunTitle& title)
{
    fTitle = title;
    setText(title.text);   // plain, for accessibility
    update();
}

int RestrictionButton::fittingWidth() const
{
    const QString& t = fTitle.text;
    // The bold run is clamped to the text before it is cut out. For "All 25" with a run at 4 of
    // length 2, "All " is measured plain and "25" bold; a start past the end gives an empty run.
    const int start = std::clamp(fTitle.boldStart, 0, int(t.size()));
    const int length = std::clamp(fTitle.boldLength, 0, int(t.size()) - start);
    const QFontMetrics plain(SystemFont12(false)), bold(SystemFont12(true));
    const int width = plain.horizontalAdvance(t.left(start)) + bold.horizontalAdvance(t.mid(start, length)) +
                      plain.horizontalAdvance(t.mid(start + length));
    // An inset on both sides plus the arrow area adds 2 * 6 + 16 = 28 to the text.
    return width + 2 * kTitleInset + kArrowArea;
}

QSize RestrictionButton::sizeHint() const
{
    return QSize(fittingWidth(), std::max(22, QFontMetrics(SystemFont12(true)).height() + 6));
}

void RestrictionButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    // Without text and menu feature the style draws just the button's frame and state; otherwise
    // its plain title and menu arrow would show beneath the ones painted below.
    option.text.clear();
    option.features &= ~QStyleOptionToolButton::HasMenu;
    style()->drawComplexControl(QStyle::CC_ToolButton, &option, &painter, this);

    QTextLayout layout(fTitle.text, SystemFont12(false));
    QTextCharFormat boldFormat;
    boldFormat.setFontWeight(QFont::Bold);
    if (fTitle.boldLength > 0)
        layout.setFormats({QTextLayout::FormatRange{fTitle.boldStart, fTitle.boldLength, boldFormat}});
    layout.beginLayout();
    QTextLine line = layout.createLine();
    // A line this wide keeps the title from wrapping, since one line is all that is created and
    // drawn.
    line.setLineWidth(1e6);
    layout.endLayout();
    painter.setPen(palette().color(QPalette::ButtonText));
    layout.draw(&painter, QPointF(kTitleInset, (height() - line.height()) / 2));

    // The pop-up arrows.
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().color(QPalette::ButtonText));
    // The arrows' centre lies 10 from the right edge, inside the area that fittingWidth reserves.
    // The triangles mirror each other about cy with a gap of 3 between their bases.
    const double cx = width() - kArrowArea / 2.0 - 2, cy = height() / 2.0;
    const QPointF up[3] = {QPointF(cx - 3, cy - 1.5), QPointF(cx + 3, cy - 1.5), QPointF(cx, cy - 5)};
    const QPointF down[3] = {QPointF(cx - 3, cy + 1.5), QPointF(cx + 3, cy + 1.5), QPointF(cx, cy + 5)};
    painter.drawPolygon(up, 3);
    painter.drawPolygon(down, 3);
}

ThreadFilterView::ThreadFilterView(QWidget* parent) : QWidget(parent)
{
    // Qt does not clear the background for an opaque widget, so paintEvent has to cover the whole
    // dirty rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ThreadFilterView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), QColor::fromRgbF(0.94f, 0.94f, 0.94f));
    painter.setPen(QColor(200, 200, 200));
    painter.drawLine(0, 0, width(), 0);
    // The splitter grip: three short lines in the middle.
    painter.setPen(QColor(150, 150, 150));
    // At width 200 the lines stand at x 98, 100 and 102, from y 4 to 10.
    const int x = width() / 2 - 2, y = 4;
    for (int i = 0; i < 3; ++i)
        painter.drawLine(x + 2 * i, y, x + 2 * i, y + 6);
}

void ThreadFilterView::mousePressEvent(QMouseEvent* event)
{
    event->accept();   // never moves the window
}

void ThreadFilterView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The callback runs after the base class has handled the event and may be left unset.
    if (onResized)
        onResized();
}

HeaderDetailView::HeaderDetailView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void HeaderDetailView::setDetailHidden(bool hidden)
{
    if (hidden == fHidden)
        return;
    fHidden = hidden;
    update();
}

void HeaderDetailView::paintEvent(QPaintEvent* event)
{
    if (fHidden)
        return;
    QPainter painter(this);
    const QRect dirty = event->rect();
    const QRect topLine(dirty.x(), 0, dirty.width(), 1), bottomLine(dirty.x(), height() - 1, dirty.width(), 1);
    // The gradient is tied to the widget's height and not to the dirty rectangle, so a partial
    // repaint matches what is already on screen. At height 30 the lines occupy rows 0 and 29 and
    // the gradient rows 1 to 28.
    QLinearGradient gradient(0, 1, 0, height() - 1);
    gradient.setColorAt(0, QColor(94, 101, 114));
    gradient.setColorAt(1, QColor(136, 144, 160));
    painter.fillRect(QRect(dirty.x(), 1, dirty.width(), height() - 2), gradient);
    painter.fillRect(topLine, QColor(75, 82, 93));
    painter.fillRect(bottomLine, QColor(109, 116, 128));
}

}  // namespace varn::ui
