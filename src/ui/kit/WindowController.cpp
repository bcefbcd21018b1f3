/*
 * Remembers where a window was, keeps it within the screen and tracks which window is key and
 * which is main. Setting the autosave name reads the stored text and applies the frame, or only
 * its size with the window centred once shown; hiding or closing writes the frame back. Activation
 * events drive the key and main callbacks through changeEvent. The main window is one pointer
 * shared by all controllers, which stays put when focus moves to a window that can't be main and
 * is emptied when its holder closes or is destroyed.
 */
#include "ui/kit/WindowController.h"

#include "ui/common/PlatformUserDefaults.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMargins>
#include <QPointer>
#include <QScreen>
#include <QStringList>

#include <functional>

namespace varn::ui::kit {

namespace {

QPointer<WindowController>& MainController()
{
    static QPointer<WindowController> main;
    return main;
}

QRect AvailableArea(const QWidget* window)
{
    QScreen* screen = window != nullptr ? window->screen() : nullptr;
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

}  // namespace

namespace {

// Closes its window on the desktop's close shortcut (Ctrl+W) when the key
// reaches the window unhandled and the window allows it.
class CloseShortcutFilter final : public QObject {
public:
    CloseShortcutFilter(QWidget* window, std::function<bool()> allowed)
        : QObject(window), fWindow(window), fAllowed(std::move(allowed))
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The type test must come before the cast to QKeyEvent. fAllowed is asked when the
        // shortcut arrives, so a later setCanBecomeMain takes effect without a new filter.
        if (watched == fWindow && event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->matches(QKeySequence::Close) && fAllowed()) {
            fWindow->close();
            return true;
        }
        return false;
    }

private:
    QWidget* fWindow;
    std::function<bool()> fAllowed;
};

}  // namespace

WindowController::WindowController(QWidget* parent) : QMainWindow(parent)
{
    new CloseShortcutFilter(this, [this] { return !fCanBecomeMain; });
}

void WindowController::closeWithShortcut(QWidget* window)
{
    new CloseShortcutFilter(window, [] { return true; });
}

WindowController::~WindowController()
{
    // Cleared here because the QPointer would empty itself only later, in the base destructors,
    // when this is no longer a WindowController.
    if (MainController() == this)
        MainController() = nullptr;
}

QString WindowController::frameKey(const QString& name) { return QStringLiteral("NSWindow Frame ") + name; }

void WindowController::setFrameAutosaveName(const QString& name)
{
    fAutosaveName = name;
    setFrameUsingName();
}

bool WindowController::hasSavedFrame() const
{
    return !fAutosaveName.isEmpty() && PlatformUserDefaults().objectForKey(frameKey(fAutosaveName)).isValid();
}

std::optional<QRect> WindowController::savedFrame(const QString& name)
{
    if (name.isEmpty())
        return std::nullopt;
    const QVariant value = PlatformUserDefaults().objectForKey(frameKey(name));
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    // "100 50 800 600 0 0 1920 1040" gives a frame at (100, 50) of 800 by 600; the four screen
    // numbers are not used here.
    const QStringList parts = value.toString().split(' ', Qt::SkipEmptyParts);
    if (parts.size() < 4)
        return std::nullopt;
    int numbers[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        // AppKit writes whole numbers, sometimes as reals.
        const double number = parts[i].toDouble(&ok);
        if (!ok || number < -100000 || number > 100000)
            return std::nullopt;
        // The fraction is cut off before the size test, so 100.7 becomes 100, and a width of 0.5
        // becomes 0 and is turned down.
        numbers[i] = int(number);
    }
    if (numbers[2] <= 0 || numbers[3] <= 0)
        return std::nullopt;
    return QRect(numbers[0], numbers[1], numbers[2], numbers[3]);
}

void WindowController::saveFrameUsingName()
{
    if (fAutosaveName.isEmpty())
        return;
    // geometry() leaves out the border, which matches the setGeometry call that restores the
    // frame.
    const QRect frame = geometry();
    const QRect screen = AvailableArea(this);
    const QString text = QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8")
                             .arg(frame.x())
                             .arg(frame.y())
                             .arg(frame.width())
                             .arg(frame.height())
                             .arg(screen.x())
                             .arg(screen.y())
                             .arg(screen.width())
                             .arg(screen.height());
    PlatformUserDefaults().setObjectForKey(frameKey(fAutosaveName), text);
}

bool WindowController::setFrameUsingName()
{
    const std::optional<QRect> frame = savedFrame(fAutosaveName);
    if (!frame)
        return false;
    // Touching one screen's available area is enough. With a single 1920 by 1040 area at the
    // origin, a frame at x 2000 touches none, so only its size is used.
    bool onScreen = false;
    for (QScreen* screen : QGuiApplication::screens())
        if (screen->availableGeometry().intersects(*frame))
            onScreen = true;
    if (onScreen) {
        setGeometry(*frame);
        fitOnScreen();
    } else {
        resize(frame->size());
        centerWhenShown();
    }
    return true;
}

void WindowController::center()
{
    // The frame, window-system border included, is centred; the border is
    // known once the window is shown.
    const QRect area = AvailableArea(this);
    QRect frame = frameGeometry();
    frame.moveCenter(area.center());
    // move() places the outer frame, not the inner one. An 800 by 600 frame in a 1920 by 1040 area
    // at the origin lands at (560, 220).
    move(frame.topLeft());
    fitOnScreen();
}

QRect WindowController::availableArea() const { return AvailableArea(this); }

QRect WindowController::fittedInto(const QRect& frame, const QRect& area)
{
    // Shrinking first means that moving one edge inside can't push the opposite edge out. In a
    // 1920 by 1040 area at the origin, an 800 by 600 frame at (1500, -20) ends at (1120, 0).
    QRect fitted(frame.topLeft(), frame.size().boundedTo(area.size()));
    if (fitted.right() > area.right())
        fitted.moveRight(area.right());
    if (fitted.bottom() > area.bottom())
        fitted.moveBottom(area.bottom());
    if (fitted.left() < area.left())
        fitted.moveLeft(area.left());
    if (fitted.top() < area.top())
        fitted.moveTop(area.top());
    return fitted;
}

void WindowController::fitOnScreen()
{
    // The window-system border counts: the whole frame must fit.
    const QRect frame = frameGeometry();
    const QRect inner = geometry();
    const QMargins border(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
                          frame.bottom() - inner.bottom());
    const QRect fitted = fittedInto(frame, AvailableArea(this));
    // setGeometry takes the inner rectangle, so the border comes off again: a fitted frame at y 0
    // with a top border of 30 puts the inner top at 30.
    if (fitted != frame)
        setGeometry(fitted.marginsRemoved(border));
}

void WindowController::centerWhenShown()
{
    if (isVisible())
        center();
    else
        fCenterWhenShown = true;
}

void WindowController::showWindow()
{
    show();
    // Comes after show() so that the border is known; the flag is cleared so that later calls
    // don't centre the window again.
    if (fCenterWhenShown) {
        fCenterWhenShown = false;
        center();
    }
    raise();
    activateWindow();
}

bool WindowController::isKeyWindow() const { return QApplication::activeWindow() == this; }

bool WindowController::isMainWindow() const { return MainController() == this; }

WindowController* WindowController::mainWindowController() { return MainController().data(); }

void WindowController::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ActivationChange) {
        const bool key = isActiveWindow();
        // fKey holds the last state told, so a repeated activation event calls nothing twice.
        if (key != fKey) {
            fKey = key;
            if (key) {
                windowDidBecomeKey();
                if (fCanBecomeMain && MainController() != this) {
                    // The old main window is noted before the pointer changes, and its callback
                    // already sees the new one through mainWindowController. Losing key alone
                    // leaves main as it is.
                    QPointer<WindowController> previous = MainController();
                    MainController() = this;
                    if (previous)
                        previous->windowDidResignMain();
                    windowDidBecomeMain();
                }
            } else {
                windowDidResignKey();
            }
        }
    }
    QMainWindow::changeEvent(event);
}

void WindowController::closeEvent(QCloseEvent* event)
{
    QMainWindow::closeEvent(event);
    // A refused close leaves the window open, so nothing is saved or announced. Otherwise
    // windowWillClose runs before this window gives up being main.
    if (!event->isAccepted())
        return;
    saveFrameUsingName();
    windowWillClose();
    if (MainController() == this) {
        MainController() = nullptr;
        windowDidResignMain();
    }
}

void WindowController::hideEvent(QHideEvent* event)
{
    // A minimised window keeps its normal frame.
    if (!isMinimized())
        saveFrameUsingName();
    QMainWindow::hideEvent(event);
}

}  // namespace varn::ui::kit
