// A popover: a frameless Qt::Tool window beside a rectangle of a view,
// holding one content widget.  It is a tool window, not a popup, so a
// window-modal dialog opened from it does not close it.  It closes on a
// press outside it, on Escape, when the application is deactivated and
// when the view's window closes or hides; then (and when it is closed by a
// call) its completion runs once, with 0.
#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>

namespace varn::ui::kit {

class Popover : public QWidget {
public:
    // The side of the rectangle the popover is placed on.
    enum class Edge { kMinX = 0, kMinY = 1, kMaxX = 2, kMaxY = 3 };
    using Completion = std::function<void(int)>;

    // Takes ownership of content (reparented into the popover).
    explicit Popover(QWidget* content, Completion completion);
    ~Popover() override;

    // Shows the popover beside rect (in view's coordinates) on edge.
    void showRelativeToRect(const QRect& rect, QWidget* view, Edge edge);
    bool isShown() const { return fShown; }
    // Closes it; the completion runs (once) with 0.  The popover deletes
    // itself later.
    void close();
    QWidget* content() const { return fContent; }
    // Where it was placed, in global coordinates.
    QRect placedFrame() const { return geometry(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void finish();

    QWidget* fContent = nullptr;
    Completion fCompletion;
    QPointer<QWidget> fAnchorWindow;
    bool fShown = false;
    bool fFinished = false;
};

}  // namespace varn::ui::kit
