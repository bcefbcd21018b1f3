// The strip at the foot of the set pane that holds the progress rows, and
// the layout of the pane's foot around it.  Positions are in the pane's
// bottom-up coordinates (y grows upwards from the pane's bottom edge); the
// widgets are placed in Qt's top-down coordinates from them.
//
// When a row comes or goes the strip grows or shrinks by 30 points a row
// from its fixed origin, the rows stack with the newest at the bottom, the
// four display buttons (search, newsgroups, Sent, Drafts) move to sit above
// the strip, and the outline's scroll view gives or takes the same room at
// its bottom so that its top edge stays where it is.
#pragma once

#include "ui/browser/SetProgressAreaController.h"

#include <QRect>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace varn::ui::browser {
class ProgressWorld;
}

namespace varn::ui::setpane {

// The pane's foot as numbers.
struct ProgressFootLayout {
    static constexpr int kRowHeight = 30;
    enum Button { kSearch = 0, kGroups = 1, kSent = 2, kDrafts = 3 };

    // The y of each display button's origin above an area of height
    // areaHeight; a height of 0 is the hidden area.
    static std::array<int, 4> buttonOrigins(int areaHeight);
    // The y of each row (oldest first, as the controller lists them) in
    // the area: the newest at 0, older ones 30 and 60 above it.
    static std::vector<int> rowOrigins(std::size_t rows);
    // The bottom of the outline's scroll view: 3 points above the Drafts
    // button, or 110 with the area hidden and no Drafts button.
    static int outlineBottom(int areaHeight, bool hasDrafts, int draftsHeight);
};

class SetProgressArea : public QWidget, public browser::ProgressAreaHost {
public:
    // The widgets of the pane the strip moves; any may be null.  Their x,
    // width and height never change.
    struct PaneWidgets {
        QWidget* buttons[4] = {nullptr, nullptr, nullptr, nullptr};
        QWidget* outline = nullptr;
    };

    // pane: the set pane the strip sits in (its parent); origin: the strip's
    // fixed origin in the pane's bottom-up coordinates.
    SetProgressArea(QWidget* pane, QPoint origin, browser::ProgressWorld& world);
    ~SetProgressArea() override;

    browser::SetProgressAreaController& controller() { return *fController; }
    void setPaneWidgets(const PaneWidgets& widgets) { fWidgets = widgets; }
    // Told the strip's height after every layout (0 when it is hidden), so a
    // pane that lays out its foot itself can make room for it.
    void setAreaHeightChanged(std::function<void(int height)> changed) { fAreaHeightChanged = std::move(changed); }

    // browser::ProgressAreaHost
    QWidget* progressAreaWidget() override { return this; }
    void addProgressView(browser::SetProgressView* row, bool animate) override;
    void removeProgressView(browser::SetProgressView* row, bool animate) override;
    // Collapses and hides the strip (also at set-up).
    void hideProgressArea(bool animate);

    // Frames in the pane's bottom-up coordinates (tests and the pane).
    QRect areaFrame() const;
    QRect rowFrame(const browser::SetProgressView* row) const;
    QRect paneFrameOf(const QWidget* widget) const;

    // Keeps the pane's foot in place when the pane is resized (done on
    // every resize of the pane).
    void paneResized();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void layoutFor(std::size_t rows);
    void placeBottomUp(QWidget* widget, const QRect& frame);

    QWidget* fPane;
    QPoint fOrigin;
    int fAreaHeight = 0;
    PaneWidgets fWidgets;
    std::function<void(int)> fAreaHeightChanged;
    // Destroyed before the rows (children of this widget).
    std::unique_ptr<browser::SetProgressAreaController> fController;
};

}  // namespace varn::ui::setpane
