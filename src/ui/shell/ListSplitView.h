// The browser window's split view: a frame placed one point in from the
// left (x exactly 1) is widened by one point to start at 0, so the list
// meets the window's edge.
#pragma once

#include "ui/kit/SplitView.h"

namespace varn::ui {

class ListSplitView : public kit::SplitView {
public:
    using kit::SplitView::SplitView;
    void setFrame(const QRect& frame) override;

protected:
    // A layout places the view with setGeometry: the same rule applies.
    void moveEvent(QMoveEvent* event) override;
};

}  // namespace varn::ui
