/*
 * Paints a scroll bar as a knob without a track, choosing at each paint between the style's own
 * knob and a slim rounded one. The theme setting and the widget's shape make that choice, and the
 * enter and leave handlers keep the hover flag that colours the slim knob.
 */
#include "ui/shell/NoBackgroundScroller.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

namespace varn::ui {

// The settings are held by reference and must outlive the scroll bar.
NoBackgroundNSScroller::NoBackgroundNSScroller(Qt::Orientation orientation, const UserDefaults& defaults,
                                               QWidget* parent)
    : QScrollBar(orientation, parent), fDefaults(defaults)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
}

bool NoBackgroundNSScroller::fullSidebarTheme() const
{
    const QVariant value = fDefaults.objectForKey(QStringLiteral("FullSidebarTheme"));
    return value.isValid() && value.toInt() != 0;
}

void NoBackgroundNSScroller::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect knob = style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
    // The shape decides, not the orientation, so a square bar also gets the standard knob.
    if (fullSidebarTheme() || height() <= width()) {
        // The standard knob alone, with no track.
        option.subControls = QStyle::SC_ScrollBarSlider;
        style()->drawComplexControl(QStyle::CC_ScrollBar, &option, &painter, this);
        return;
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(knobColor(fHovered));
    // A knob at (0, 20) and 50 high becomes (4, 21), 8 by 48; radius 4 is half that width, which
    // rounds the ends fully.
    painter.drawRoundedRect(slimKnobRect(knob), 4, 4);
}

void NoBackgroundNSScroller::enterEvent(QEnterEvent* event)
{
    if (!fullSidebarTheme()) {
        fHovered = true;
        update();
    }
    QScrollBar::enterEvent(event);
}

void NoBackgroundNSScroller::leaveEvent(QEvent* event)
{
    if (!fullSidebarTheme()) {
        fHovered = false;
        update();
    }
    QScrollBar::leaveEvent(event);
}

}  // namespace varn::ui
