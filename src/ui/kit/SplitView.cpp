/*
 * Applies the optional limit both to dragged dividers, corrected after the move, and to positions
 * set in code, corrected before it.
 */
#include "ui/kit/SplitView.h"

namespace varn::ui::kit {

SplitView::SplitView(Qt::Orientation orientation, QWidget* parent) : QSplitter(orientation, parent)
{
    connect(this, &QSplitter::splitterMoved, this, [this](int position, int index) {
        if (!fConstrain)
            return;
        // QSplitter counts its first visible handle as 1, so divider 0 is index 1. moveSplitter
        // emits splitterMoved again, so the limit must answer its own result unchanged for this to
        // settle.
        const int allowed = fConstrain(index - 1, position);
        if (allowed != position)
            moveSplitter(allowed, index);
    });
}

void SplitView::setFrame(const QRect& frame) { setGeometry(frame); }

void SplitView::setPosition(int position, int divider)
{
    if (fConstrain)
        position = fConstrain(divider, position);
    moveSplitter(position, divider + 1);
}

int SplitView::positionOfDivider(int divider) const
{
    const QList<int> list = sizes();
    int position = 0;
    // Sizes of 100 and 200 with a handle 5 wide put divider 1 at 100 + 200 + 5 = 305.
    for (int i = 0; i <= divider && i < list.size(); ++i)
        position += list[i] + (i > 0 ? handleWidth() : 0);
    return position;
}

}  // namespace varn::ui::kit
