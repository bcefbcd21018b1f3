// A prepared cell: one object that paints a column of every row.  Before
// each use its view gives it the row's value and represented object and
// lets its delegate adjust it (willDisplayCell); the cell then draws into
// the frame it is given.  It keeps no row state between uses.
//
// Clicks are tracked as a press/move/release state machine driven by the
// view's mouse events, never by a nested event loop: a press chooses a
// target (a button, a badge) inside the frame; moves set the target's
// pressed state by whether the pointer is inside it; a release inside the
// target runs the cell's action, a release outside does nothing.  What the
// press was made on (its represented object, its frame) is kept for the
// release, because the one cell is prepared for other rows in between.
#pragma once

#include <QRect>
#include <QVariant>

class QPainter;
class QWidget;

namespace varn::ui::kit {

// Hit-test results, as bit flags.
enum CellHit : int {
    kCellHitNone = 0,
    kCellHitContentArea = 1,
    kCellHitEditableTextArea = 2,
    kCellHitTrackableArea = 4,
};

class Cell {
public:
    virtual ~Cell();

    void setObjectValue(QVariant value) { fValue = std::move(value); }
    const QVariant& objectValue() const { return fValue; }
    QString stringValue() const { return fValue.toString(); }
    void setRepresentedObject(const void* object) { fRepresented = object; }
    const void* representedObject() const { return fRepresented; }

    // Paints the prepared cell in frame (coordinates of the view's painter).
    virtual void drawWithFrame(QPainter& painter, const QRect& frame, QWidget* view) = 0;
    // What lies under point inside frame (CellHit flags).
    virtual int hitTest(const QPoint& point, const QRect& frame) const;

    // --- Tracking.
    bool isTracking() const { return fTarget != 0; }
    // A press at point inside frame: true when it lands on a target and
    // tracking began (the target shows pressed).
    bool startTracking(const QPoint& point, const QRect& frame, QWidget* view);
    // A move while pressed: the target's pressed state follows the point;
    // true when it changed (the view redraws the frame).
    bool continueTracking(const QPoint& point);
    // The release: the action when point is inside the target; tracking
    // ends either way.
    void stopTracking(const QPoint& point);
    // The view lost the press (its window went away): nothing happens.
    void cancelTracking();

    // While tracking: the target, whether it shows pressed, and the frame
    // and represented object of the press.
    int trackedTarget() const { return fTarget; }
    bool trackedTargetPressed() const { return fPressed; }
    const QRect& trackedFrame() const { return fTrackedFrame; }
    const void* trackedObject() const { return fTrackedObject; }

protected:
    // The target under point in frame, 0 for none (the prepared state is
    // that of the pressed row).
    virtual int trackingTargetAt(const QPoint& point, const QRect& frame) const;
    virtual QRect trackingTargetRect(int target, const QRect& frame) const;
    // The target's pressed state changed.
    virtual void trackingPressedChanged(int target, bool pressed);
    // Released inside the target: the cell's action.  object is the press's
    // represented object.
    virtual void trackingReleasedInside(int target, const void* object, QWidget* view);
    // Tracking ended (after the action, or without one).
    virtual void trackingEnded(int target);

private:
    void finishTracking(bool releasedInside);

    QVariant fValue;
    const void* fRepresented = nullptr;
    int fTarget = 0;
    bool fPressed = false;
    QRect fTrackedFrame;
    const void* fTrackedObject = nullptr;
    QWidget* fTrackedView = nullptr;
};

// A cell that paints its value as one elided line of plain text.
class TextCell : public Cell {
public:
    void drawWithFrame(QPainter& painter, const QRect& frame, QWidget* view) override;
    void setTextColor(const QColor& color);

private:
    QVariant fColor;
};

}  // namespace varn::ui::kit
