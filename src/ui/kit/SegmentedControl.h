// A row of joined buttons, each segment with its own label, image, tag and
// enabled state.  Choosing a segment selects it (select-one tracking) or
// only reports it (momentary tracking) and calls the activation callback.
#pragma once

#include <QButtonGroup>
#include <QIcon>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

class QToolButton;

namespace varn::ui::kit {

class SegmentedControl : public QWidget {
public:
    enum class Tracking { SelectOne, Momentary };

    explicit SegmentedControl(QWidget* parent = nullptr);

    void setSegmentCount(int count);
    int segmentCount() const { return static_cast<int>(fSegments.size()); }

    void setLabel(int segment, const QString& label);
    QString label(int segment) const;
    void setImage(int segment, const QIcon& image);
    void setTag(int segment, std::int32_t tag);
    std::int32_t tag(int segment) const;
    // A segment's own enabled state (independent of the whole control's).
    void setEnabledForSegment(int segment, bool enabled);
    bool isEnabledForSegment(int segment) const;

    void setTracking(Tracking tracking);
    Tracking tracking() const { return fTracking; }
    // -1 when none is selected.
    int selectedSegment() const { return fSelected; }
    void setSelectedSegment(int segment);
    // The selected segment's tag (0 when none is selected).
    std::int32_t selectedTag() const;

    // The button of a segment (for tests and styling).
    QToolButton* buttonForSegment(int segment) const;

    // Called with the chosen segment.
    void setOnActivated(std::function<void(int)> fn) { fOnActivated = std::move(fn); }

private:
    struct Segment {
        QToolButton* button = nullptr;
        std::int32_t tag = 0;
        bool enabled = true;
    };
    bool valid(int segment) const { return segment >= 0 && segment < segmentCount(); }
    void clicked(int segment);

    std::vector<Segment> fSegments;
    QButtonGroup fGroup;
    Tracking fTracking = Tracking::SelectOne;
    int fSelected = -1;
    std::function<void(int)> fOnActivated;
};

}  // namespace varn::ui::kit
