// A split view: a QSplitter whose frame is set through one overridable
// call, with optional limits on where each divider may stand.
#pragma once

#include <QRect>
#include <QSplitter>

#include <functional>

namespace varn::ui::kit {

class SplitView : public QSplitter {
public:
    explicit SplitView(Qt::Orientation orientation = Qt::Horizontal, QWidget* parent = nullptr);

    // Places the view; subclasses may adjust the frame first.
    virtual void setFrame(const QRect& frame);
    QRect frame() const { return geometry(); }

    // Limits a divider's position: given the divider index and the
    // proposed position, answers the position to use.
    using ConstrainPosition = std::function<int(int divider, int proposed)>;
    void setConstrainPosition(ConstrainPosition constrain) { fConstrain = std::move(constrain); }
    // Moves a divider, through the limits.
    void setPosition(int position, int divider);
    int positionOfDivider(int divider) const;

private:
    ConstrainPosition fConstrain;
};

}  // namespace varn::ui::kit
