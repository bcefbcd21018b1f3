// The pointer over a progress display's count oval: hover and pressed
// state, and whether a release toggles the display (a release inside the
// oval does; one outside does nothing).  Shared by the progress rows and
// the download summary view.
#pragma once

#include <QPoint>
#include <QRect>

namespace varn::ui::browser {

class CountOvalPointer {
public:
    // The oval drawn last; an empty rectangle when none is drawn.
    void setOval(const QRect& oval);
    const QRect& oval() const { return fOval; }

    // Each answers whether the oval must be redrawn.
    bool moved(const QPoint& at);
    bool left();
    bool pressed(const QPoint& at);
    // Whether the release toggles; redraw is set when the oval must be
    // redrawn.
    bool released(const QPoint& at, bool& redraw);

    bool hover() const { return fHover; }
    bool isPressed() const { return fPressed; }

private:
    bool setHover(bool hover);

    QRect fOval;
    bool fHover = false;
    bool fPressed = false;
};

// Writes the opposite of the switch under key to the user defaults.
void ToggleUserDefault(const char* key);

}  // namespace varn::ui::browser
