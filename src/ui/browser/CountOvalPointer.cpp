/*
 * Tests pointer positions against the last oval set and keeps hover and pressed state from them,
 * with setHover as the one place that detects a change of hover.
 */
#include "ui/browser/CountOvalPointer.h"

#include "platform/UserDefaultsStore.h"

namespace varn::ui::browser {

void CountOvalPointer::setOval(const QRect& oval)
{
    fOval = oval;
    if (oval.isEmpty())
        fHover = fPressed = false;
}

bool CountOvalPointer::setHover(bool hover)
{
    if (hover == fHover)
        return false;
    fHover = hover;
    // Leaving drops the press too, so dragging out and back does not show it pressed again.
    if (!hover)
        fPressed = false;
    return true;
}

bool CountOvalPointer::moved(const QPoint& at) { return setHover(!fOval.isEmpty() && fOval.contains(at)); }

bool CountOvalPointer::left() { return setHover(false); }

bool CountOvalPointer::pressed(const QPoint& at)
{
    bool redraw = moved(at);
    if (fHover && !fPressed) {
        fPressed = true;
        redraw = true;
    }
    return redraw;
}

bool CountOvalPointer::released(const QPoint& at, bool& redraw)
{
    const bool wasPressed = fPressed;
    fPressed = false;
    // moved stands first in the || because it must run even when wasPressed is true.
    redraw = moved(at) || wasPressed;
    return fHover;
}

void ToggleUserDefault(const char* key)
{
    auto& defaults = platform::UserDefaultsStore::Standard();
    defaults.SetObjectForKey(key, platform::PropertyValue(!defaults.BoolForKey(key)));
}

}  // namespace varn::ui::browser
