// The bar under the set outline: three pull-down buttons (add, throttle,
// action) and the outline's context menu.
//
// The action button and the context menu offer the NZB set commands or the
// general ones, chosen each time they open: the action button by the set
// the window shows, the context menu by the row clicked (else the first
// selected row, else the shown set); without a set, the NZB commands.  The
// commands go to the set pane's command controller.
//
// The throttle menu picks the overall and the per-connection bandwidth
// limits (tags 2 to 17 preset rates, 200/300 the stored rate, 201/301 no
// limit) and marks the limits in force: with the daily schedule in use and
// no limit picked by hand ("BWOverridden"), the schedule decides.  A
// choice is handed to the bandwidth chooser, which stores it, tells the
// network and posts "UpdateBandwidthMenu"; the menu follows that
// notification.
#pragma once

#include "ui/kit/Observers.h"
#include "ui/kit/Responder.h"
#include "ui/setpane/SetCommandMenus.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QMenu;

namespace varn::ui::setpane {

class SetTableView;
class SetViewController;

// The program's bandwidth choice: stores it and hands both limits to the
// network (what the application's bandwidth menus do).
void chooseProgramBandwidth(int tag, bool overall);

class SetPaneButtonBar final : public QWidget, public kit::Responder {
public:
    static constexpr int kOverallCurrentTag = 200;
    static constexpr int kOverallOffTag = 201;
    static constexpr int kConnectionCurrentTag = 300;
    static constexpr int kConnectionOffTag = 301;
    static constexpr int kHeight = 26;

    // pane outlives the bar; its outline gets the context menu.
    explicit SetPaneButtonBar(SetViewController& pane, QWidget* parent = nullptr);
    ~SetPaneButtonBar() override;

    // The set pane's command controller (null: the commands are disabled).
    void setCommandTarget(kit::Responder* target) { fCommands = target; }
    void setBandwidthChooser(std::function<void(int tag, bool overall)> chooser) { fChoose = std::move(chooser); }
    // Whether the schedule limits the bandwidth now (the rate tracker's
    // answer unless replaced).
    void setLimitScheduledNow(std::function<bool()> now) { fScheduledNow = std::move(now); }

    // Applies the theme's pictures ("FullSidebarTheme": 0 dark, else the
    // system look); also on "ThemeDidChange".
    void applyTheme(int theme);
    void updateBandwidthMenu();
    // What each menu shows when it opens.
    void fillActionMenu(QMenu& menu);
    void fillOutlineMenu(QMenu& menu);

    SetPullDownButton* addButton() const { return fAdd; }
    SetPullDownButton* throttleButton() const { return fThrottle; }
    SetPullDownButton* actionButton() const { return fAction; }
    QMenu* addSetMenu() const { return fAddMenu; }
    QMenu* actionSetMenu() const { return fActionMenu; }
    QMenu* nzbSetMenu() const { return fNZBMenu; }
    QMenu* throttleSetMenu() const { return fThrottleMenu; }
    QMenu* overallThrottleMenu() const { return fOverallMenu; }
    QMenu* connectionThrottleMenu() const { return fConnectionMenu; }
    QMenu* actionContextualMenu() const { return fActionContextual.get(); }
    QMenu* nzbContextualMenu() const { return fNZBContextual.get(); }
    QMenu* outlineMenu() const { return fOutlineMenu.get(); }
    // The picture of the throttle menu's item 0 (the face the system look
    // shows): "TurtleTemplate" while a limit is in force.
    QString throttleFaceImage() const;

    // kit::Responder: the throttle items.
    bool respondsTo(const std::string& selector) const override;
    bool perform(const std::string& selector, const kit::Sender& sender) override;

private:
    void buildThrottleMenus();
    void buildContextualMenu();
    // The NZB commands for set (also for none), else the general ones.
    QMenu& contextualMenuFor(const void* set) const;
    kit::Responder* targetFor(const QAction* action);

    SetViewController& fPane;
    kit::Responder* fCommands = nullptr;
    std::function<void(int, bool)> fChoose;
    std::function<bool()> fScheduledNow;
    SetPullDownButton* fAdd = nullptr;
    SetPullDownButton* fThrottle = nullptr;
    SetPullDownButton* fAction = nullptr;
    QMenu* fAddMenu = nullptr;
    QMenu* fActionMenu = nullptr;
    QMenu* fNZBMenu = nullptr;
    QMenu* fThrottleMenu = nullptr;
    QMenu* fOverallMenu = nullptr;
    QMenu* fConnectionMenu = nullptr;
    std::unique_ptr<QMenu> fActionContextual;
    std::unique_ptr<QMenu> fNZBContextual;
    std::unique_ptr<QMenu> fOutlineMenu;
    kit::Observers fObservers;
    QPointer<SetTableView> fTable;
};

}  // namespace varn::ui::setpane
