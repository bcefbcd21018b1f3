// A progress display with a count oval under the pointer: hover and pressed
// state over the oval, and a click (a press released inside the oval)
// handed to the display.  A press released outside does nothing.  Shared by
// the progress rows and the download summary view.
#pragma once

#include <QRect>
#include <QWidget>

namespace varn::ui::browser {

class CountOvalView : public QWidget {
public:
    explicit CountOvalView(QWidget* parent = nullptr);

    // Re-reads the oval (trackedOval) and the hover state from where the
    // pointer is now.
    void forceUpdateTrackingRect();
    bool ovalHovered() const { return fHover; }
    bool ovalPressed() const { return fPressed; }

protected:
    // The oval as drawn last; empty when there is none or clicks are off.
    virtual QRect trackedOval() const = 0;
    virtual void countOvalClicked() = 0;
    // The drawing found the oval changed (or gone).
    void ovalChanged();

    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool setHover(bool hover);
    bool hoverAt(const QPoint& at);

    QRect fOval;
    bool fHover = false;
    bool fPressed = false;
};

// Writes the opposite of the switch under key to the user defaults.
void ToggleUserDefault(const char* key);

}  // namespace varn::ui::browser
