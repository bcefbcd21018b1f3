// A scroll bar with no track: only its knob is drawn.  Outside the full
// sidebar theme ("FullSidebarTheme" 0), a vertical bar draws a slim rounded
// knob, 8 points wide, in dark grey, or grey while the pointer is over it.
#pragma once

#include "ui/common/UserDefaultsExtensions.h"

#include <QScrollBar>

namespace varn::ui {

class NoBackgroundNSScroller : public QScrollBar {
public:
    NoBackgroundNSScroller(Qt::Orientation orientation, const UserDefaults& defaults, QWidget* parent = nullptr);

    bool isHovered() const { return fHovered; }
    // The slim knob's rectangle for the standard knob rectangle.
    static QRect slimKnobRect(const QRect& knob) { return QRect(knob.x() + 4, knob.y() + 1, 8, knob.height() - 2); }
    static QColor knobColor(bool hovered) { return hovered ? QColor(Qt::gray) : QColor(Qt::darkGray); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool fullSidebarTheme() const;

    const UserDefaults& fDefaults;
    bool fHovered = false;
};

}  // namespace varn::ui
