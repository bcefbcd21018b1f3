/*
 * Builds a row of checkable tool buttons whose ids in the button group equal their segment
 * indexes. A user's click arrives through the group at clicked(), which updates the selection and
 * then calls the activation callback. fSelected is the authority and the checked states follow it.
 * Setting the selection from code does not call the callback.
 */
#include "ui/kit/SegmentedControl.h"

#include <QHBoxLayout>
#include <QToolButton>

namespace varn::ui::kit {

SegmentedControl::SegmentedControl(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // An exclusive group refuses to uncheck its checked button, which momentary tracking and a
    // selection of -1 both need.
    fGroup.setExclusive(false);
    connect(&fGroup, &QButtonGroup::idClicked, this, [this](int id) { clicked(id); });
}

void SegmentedControl::setSegmentCount(int count)
{
    count = std::max(count, 0);
    // Segments go from the end, so the ids of those that remain still match their indexes.
    while (segmentCount() > count) {
        Segment segment = fSegments.back();
        fSegments.pop_back();
        fGroup.removeButton(segment.button);
        delete segment.button;
    }
    while (segmentCount() < count) {
        auto* button = new QToolButton(this);
        button->setCheckable(true);
        button->setAutoRaise(false);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        fGroup.addButton(button, segmentCount());
        layout()->addWidget(button);
        fSegments.push_back({button, 0, true});
    }
    // A selection among the remaining segments is kept.
    if (fSelected >= count)
        fSelected = -1;
}

void SegmentedControl::setLabel(int segment, const QString& label)
{
    if (valid(segment))
        fSegments[segment].button->setText(label);
}

QString SegmentedControl::label(int segment) const
{
    return valid(segment) ? fSegments[segment].button->text() : QString();
}

void SegmentedControl::setImage(int segment, const QIcon& image)
{
    if (valid(segment))
        fSegments[segment].button->setIcon(image);
}

void SegmentedControl::setTag(int segment, std::int32_t tag)
{
    if (valid(segment))
        fSegments[segment].tag = tag;
}

std::int32_t SegmentedControl::tag(int segment) const { return valid(segment) ? fSegments[segment].tag : 0; }

void SegmentedControl::setEnabledForSegment(int segment, bool enabled)
{
    if (!valid(segment))
        return;
    // Kept apart from the button's state, because a Qt button also reports disabled while its
    // parent is disabled.
    fSegments[segment].enabled = enabled;
    fSegments[segment].button->setEnabled(enabled);
}

bool SegmentedControl::isEnabledForSegment(int segment) const
{
    return valid(segment) && fSegments[segment].enabled;
}

void SegmentedControl::setTracking(Tracking tracking)
{
    fTracking = tracking;
    if (tracking == Tracking::Momentary)
        setSelectedSegment(-1);
}

void SegmentedControl::setSelectedSegment(int segment)
{
    // An index out of range clears the selection and unchecks all the buttons.
    fSelected = valid(segment) ? segment : -1;
    for (int i = 0; i < segmentCount(); ++i)
        fSegments[i].button->setChecked(i == fSelected);
}

std::int32_t SegmentedControl::selectedTag() const { return valid(fSelected) ? fSegments[fSelected].tag : 0; }

QToolButton* SegmentedControl::buttonForSegment(int segment) const
{
    return valid(segment) ? fSegments[segment].button : nullptr;
}

void SegmentedControl::clicked(int segment)
{
    if (!valid(segment) || !fSegments[segment].enabled)
        return;
    if (fTracking == Tracking::Momentary) {
        // Selected while the action runs, then cleared, as a momentary
        // control reports the segment it was clicked on.
        fSelected = segment;
        // The click has already checked the button, so it is released before the action runs.
        fSegments[segment].button->setChecked(false);
        if (fOnActivated)
            fOnActivated(segment);
        fSelected = -1;
        return;
    }
    // Clicking the selected segment has just toggled its button off; this checks it again. The
    // callback runs even when the selection stays the same.
    setSelectedSegment(segment);
    if (fOnActivated)
        fOnActivated(segment);
}

}  // namespace varn::ui::kit
