/*
 * Places a top-level popover next to an anchor rectangle and watches the application until it has
 * to go. showRelativeToRect computes the frame, closes the popover shown before and installs this
 * object as an event filter on the application and the anchor window. Each closing path handled
 * here ends in finish, which undoes the filters, hides the window, schedules deletion and runs the
 * completion. A popover is good for one showing.
 */
#include "ui/kit/Popover.h"

#include "ui/kit/WindowController.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace varn::ui::kit {

namespace {

// The popover shown now: one at a time, a new one closes it.
QPointer<Popover>& ShownPopover()
{
    // A QPointer turns null when the popover is deleted, so no path has to reset it.
    static QPointer<Popover> shown;
    return shown;
}

}  // namespace

Popover::Popover(QWidget* content, Completion completion)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint), fContent(content), fCompletion(std::move(completion))
{
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    if (fContent != nullptr)
        layout->addWidget(fContent);
}

Popover::~Popover()
{
    // qApp is null when the popover outlives the application object.
    if (qApp != nullptr)
        qApp->removeEventFilter(this);
    if (fAnchorWindow)
        fAnchorWindow->removeEventFilter(this);
}

void Popover::showRelativeToRect(const QRect& rect, QWidget* view, Edge edge)
{
    // fFinished is never reset, so a closed popover cannot be shown again while it waits for
    // deletion.
    if (fShown || fFinished || view == nullptr)
        return;
    adjustSize();
    const QRect anchor(view->mapToGlobal(rect.topLeft()), rect.size());
    const QSize size = sizeHint().expandedTo(minimumSizeHint());
    QPoint origin;
    switch (edge) {
    case Edge::kMaxX:
        // QRect::right() is left + width - 1, hence the + 1: an anchor at x 100, 50 wide, has
        // right() 149 and the popover starts at 150.
        origin = QPoint(anchor.right() + 1, anchor.center().y() - size.height() / 2);
        break;
    case Edge::kMinX:
        origin = QPoint(anchor.left() - size.width(), anchor.center().y() - size.height() / 2);
        break;
    case Edge::kMaxY:
        origin = QPoint(anchor.center().x() - size.width() / 2, anchor.bottom() + 1);
        break;
    case Edge::kMinY:
        origin = QPoint(anchor.center().x() - size.width() / 2, anchor.top() - size.height());
        break;
    }
    // The whole popover stays on the anchor's screen.
    QRect placed(origin, size);
    const QScreen* screen = view->screen();
    // The screen under the anchor's centre wins over the view's own, which matters when a window
    // spans two screens.
    if (const QScreen* at = QGuiApplication::screenAt(anchor.center()))
        screen = at;
    if (screen != nullptr)
        placed = WindowController::fittedInto(placed, screen->availableGeometry());
    setGeometry(placed);
    // The earlier popover's completion runs inside this call, before the new one is on screen.
    if (ShownPopover() && ShownPopover() != this)
        ShownPopover()->close();
    ShownPopover() = this;
    fAnchorWindow = view->window();
    fAnchorWindow->installEventFilter(this);
    qApp->installEventFilter(this);
    fShown = true;
    show();
    raise();
    activateWindow();
}

void Popover::close()
{
    finish();
}

void Popover::finish()
{
    // Hiding and the completion can lead back here; the flag, set before either, keeps the
    // completion to one run.
    if (fFinished)
        return;
    fFinished = true;
    fShown = false;
    qApp->removeEventFilter(this);
    if (fAnchorWindow)
        fAnchorWindow->removeEventFilter(this);
    // Read before hide(), which takes the focus away.
    const bool hadFocus = isActiveWindow() || isAncestorOf(QApplication::focusWidget());
    hide();
    // The window the popover was shown from takes the keyboard back.
    if (hadFocus && fAnchorWindow && fAnchorWindow->isVisible())
        fAnchorWindow->activateWindow();
    // Moved out first, so the callback no longer depends on the member. deleteLater leaves the
    // object alive while the callback and any calling event filter return.
    Completion completion = std::move(fCompletion);
    fCompletion = nullptr;
    deleteLater();
    if (completion)
        completion(0);
}

bool Popover::eventFilter(QObject* watched, QEvent* event)
{
    if (!fShown)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* widget = qobject_cast<QWidget*>(watched);
        // The press is not consumed, so it still reaches the widget it was aimed at.
        if (widget != nullptr && widget->window() != this) {
            // Presses inside a dialog opened from the popover do not count.
            const QWidget* top = widget->window();
            const bool ownDialog = top != nullptr && top->isModal() && top->parentWidget() != nullptr
                                   && top->parentWidget()->window() == this;
            if (!ownDialog)
                finish();
        }
        break;
    }
    case QEvent::KeyPress: {
        auto* widget = qobject_cast<QWidget*>(watched);
        // Caught ahead of the focused child, which would otherwise see Escape first. Escape in
        // another window, such as a dialog, passes through.
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && widget != nullptr && widget->window() == this) {
            finish();
            return true;
        }
        break;
    }
    case QEvent::ApplicationDeactivate:
        finish();
        break;
    case QEvent::Close:
    case QEvent::Hide:
        if (watched == fAnchorWindow)
            finish();
        break;
    default:
        break;
    }
    return false;
}

void Popover::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        finish();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace varn::ui::kit
