/*
 * Animates and paints a progress indicator from a few flags and a table of twelve fin colours.
 * Starting sets a repeating timer; each tick recomputes the table in updateFrameFromTimer, and
 * painting only reads it. Stopping merely marks the start of a fade, and a later tick notices its
 * end and calls actuallyStopAnimation, so fAnimating stays true until then. A change of parent can
 * also start or end the animation. With fIndeterminate off, a pie is painted from the current and
 * maximum values instead.
 */
#include "ui/base/CircularProgressIndicator.h"

#include "network/TNetworkThread.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QtDebug>

#include <cmath>

namespace varn::ui {

IndicatorThreadBinding::~IndicatorThreadBinding() = default;

bool NetworkThreadIndicatorBinding::refersToIndicator() const
{
    // True if the thread has any indicator at all, not necessarily the one asking. The thread is
    // not owned and must stay valid while the binding is used.
    return fThread != nullptr && fThread->GetCircularProgress() != nullptr;
}

void NetworkThreadIndicatorBinding::forgetIndicator()
{
    if (fThread != nullptr)
        fThread->ForgetCircularProgress();
}

CircularProgressIndicator::CircularProgressIndicator(QWidget* parent, platform::MainLoopTimers& timers)
    : QWidget(parent), fTimers(timers), fTimer(timers)
{
    setColor(Qt::black);
}

CircularProgressIndicator::~CircularProgressIndicator()
{
    actuallyStopAnimation();
    // Only a set-list row tells its thread to forget the indicator; at other locations the binding
    // is just released.
    if (fLocation == 0 && fThread) {
        fThread->forgetIndicator();
        fThread.reset();
    }
}

double CircularProgressIndicator::secondsSinceFade() const
{
    return std::chrono::duration<double>(fTimers.Now() - fFadeOutStart).count();
}

double CircularProgressIndicator::finAlpha(int fin) const
{
    // Each step away from the leading fin dims by 0.85: at position 0, fin 0 has alpha 1 and fin
    // 11 about 0.17.
    double alpha = std::pow(0.85, (fin + fPosition) % 12);
    if (fFadingOut)
        alpha *= kFadeSeconds - secondsSinceFade();
    return alpha;
}

void CircularProgressIndicator::startAnimation()
{
    // A call while already spinning does nothing, so the fins do not jump back; a call during a
    // fade starts afresh.
    if (fIndeterminate && (!fAnimating || fFadingOut))
        actuallyStartAnimation();
}

void CircularProgressIndicator::stopAnimation()
{
    // Calling this again during a fade restarts the fade's clock.
    fFadingOut = true;
    fFadeOutStart = fTimers.Now();
}

void CircularProgressIndicator::actuallyStartAnimation()
{
    fTimer.stop();
    fAnimating = true;
    fFadingOut = false;
    fPosition = 0;
    if (!fDisplayedWhenStopped)
        show();
    // fAnimating is already set here, which lets viewDidMoveToWindow start the timer once a parent
    // is given.
    if (!isInWindow())
        return;  // begins when the view is placed in a window
    if (fUsesThreadedAnimation)
        fTimer.startRepeating(kFrameInterval, [this] { tickThreaded(); });
    else
        fTimer.startRepeating(kFrameInterval, [this] { updateFrameFromTimer(); });
    update();
}

void CircularProgressIndicator::tickThreaded()
{
    // The ticks of a set-list row's indicator end once its network thread
    // has dropped every indicator.
    if (fLocation == 0 && fThread && !fThread->refersToIndicator()) {
        // Only the frames end: fAnimating stays true and the fins remain as last painted.
        fTimer.stop();
        return;
    }
    updateFrameFromTimer();
}

void CircularProgressIndicator::actuallyStopAnimation()
{
    fGoingAway = true;
    fAnimating = false;
    fFadingOut = false;
    if (!fDisplayedWhenStopped)
        hide();
    fTimer.stop();
    if (isInWindow())
        update();
}

void CircularProgressIndicator::updateFrameFromTimer()
{
    // The floor matches the alpha of stopped fins in drawInto, so a fade ends without a jump in
    // look. While spinning, no fin drops below about 0.17, so the floor shows only in a fade.
    const double floor = fDisplayedWhenStopped ? 0.15 : 0.0;
    for (int i = 0; i < 12; ++i) {
        QColor fin = fColor;
        fin.setAlphaF(static_cast<float>(std::clamp(std::max(floor, finAlpha(i)), 0.0, 1.0)));
        fFinColors[i] = fin;
    }
    if (fFadingOut && secondsSinceFade() > kFadeSeconds)
        actuallyStopAnimation();
    update();
    // Raising the position moves the brightest fin from 0 to 11, then 10; as fins are drawn
    // counter-clockwise, the spin looks clockwise. A turn takes 12 x 50 ms = 0.6 s. During a fade
    // the fins stand still.
    if (!fFadingOut)
        fPosition = (fPosition + 1) % 12;
}

void CircularProgressIndicator::setColor(const QColor& color)
{
    fColor = color;
    for (int i = 0; i < 12; ++i) {
        QColor fin = color;
        fin.setAlphaF(static_cast<float>(std::clamp(finAlpha(i), 0.0, 1.0)));
        fFinColors[i] = fin;
    }
    update();
}

void CircularProgressIndicator::setBackgroundColor(const QColor& color)
{
    fBackgroundColor = color;
    update();
}

void CircularProgressIndicator::setDrawsBackground(bool on)
{
    fDrawsBackground = on;
    update();
}

void CircularProgressIndicator::setIsIndeterminate(bool on)
{
    fIndeterminate = on;
    // The pie appears at the next paint, as drawInto looks at fIndeterminate first; the fade only
    // winds down the ticks.
    if (!on && fAnimating)
        stopAnimation();
    update();
}

void CircularProgressIndicator::setCurrentValue(double value)
{
    if (fIndeterminate)
        fIndeterminate = false;
    fCurrentValue = value;
    update();
}

void CircularProgressIndicator::setMaxValue(double value)
{
    fMaxValue = value;
    update();
}

void CircularProgressIndicator::setUsesThreadedAnimation(bool on)
{
    // Both settings use the same timer; the choice decides whether a tick first checks the network
    // thread.
    if (on == fUsesThreadedAnimation)
        return;
    fUsesThreadedAnimation = on;
    if (fAnimating) {
        // Stop the old way and start the new one; a restart is not a stop
        // the user sees, so the going-away mark stays as it was.
        const bool goingAway = fGoingAway;
        actuallyStopAnimation();
        fGoingAway = goingAway;
        actuallyStartAnimation();
    }
}

void CircularProgressIndicator::setDisplayedWhenStopped(bool on)
{
    fDisplayedWhenStopped = on;
    // A running indicator stays visible for now; actuallyStopAnimation applies the setting at the
    // end.
    if (!fAnimating)
        setVisible(on);
}

void CircularProgressIndicator::setStyle(int style)
{
    if (style != kSpinningStyle)
        qCritical("Non-spinning styles not available.");
}

void CircularProgressIndicator::viewDidMoveToWindow()
{
    // After a completed stop, changes of parent no longer start or stop anything.
    if (fGoingAway)
        return;
    if (!isInWindow())
        actuallyStopAnimation();
    else if (fAnimating)
        actuallyStartAnimation();
}

bool CircularProgressIndicator::event(QEvent* event)
{
    // Qt sends ParentChange once the new parent is set, so isInWindow already gives the new
    // answer.
    if (event->type() == QEvent::ParentChange)
        viewDidMoveToWindow();
    return QWidget::event(event);
}

void CircularProgressIndicator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    drawInto(painter, QRectF(rect()));
}

void CircularProgressIndicator::drawInto(QPainter& painter, const QRectF& bounds) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (fDrawsBackground)
        painter.fillRect(bounds, fBackgroundColor);
    const double s = std::min(bounds.width(), bounds.height());
    painter.translate(bounds.center());
    if (fIndeterminate) {
        QPen pen;
        // All sizes scale with the shorter side: at 32 pixels the pen is 2.75 wide and a fin runs
        // from 7.5 to 13.5 from the middle, leaving room for the round cap.
        pen.setWidthF(s * 0.0859375);
        pen.setCapStyle(Qt::RoundCap);
        QColor stopped = fColor;
        stopped.setAlphaF(0.15F);
        for (int i = 0; i < 12; ++i) {
            pen.setColor(fAnimating ? fFinColors[i] : stopped);
            painter.setPen(pen);
            // Upwards from the middle (painter y grows downwards).
            painter.drawLine(QPointF(0, -s * 0.234375), QPointF(0, -s * 0.421875));
            painter.rotate(-30);  // counter-clockwise on screen
        }
    } else {
        const double w = 1 + s * 0.01;
        // At 32 pixels w is 1.32 and r about 14.6, so the ring's outer edge, near 15.3, stays
        // inside the bounds.
        const double r = (s - w) / 2.1;
        painter.setPen(QPen(fColor, w));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(QPointF(0, 0), r, r);
        // 25 of 100 sweeps 90 degrees. A maximum of 0 would divide by zero, so it shows a fixed
        // quarter instead.
        const double sweep = fMaxValue != 0 ? 360.0 * fCurrentValue / fMaxValue : 90.0;
        QPainterPath pie;
        pie.moveTo(0, 0);
        // Qt's angles grow counter-clockwise; the pie runs clockwise from
        // the top.
        pie.arcTo(QRectF(-r, -r, 2 * r, 2 * r), 90, -sweep);
        pie.closeSubpath();
        painter.setPen(Qt::NoPen);
        painter.setBrush(fColor);
        painter.drawPath(pie);
    }
    painter.restore();
}

}  // namespace varn::ui
