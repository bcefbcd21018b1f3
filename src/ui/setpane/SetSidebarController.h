// The compact sidebar: the 68-point column the browser window shows in
// place of the set pane while the pane is collapsed.  It keeps no set list
// of its own: five buttons switch the list pane between the shown set, the
// search view, the newsgroup view, the Drafts and the Sent box; a button
// pops up the menu of all sets; the add and action buttons carry the set
// commands; a label shows the shown set's count or queued size (a spinner
// while the shown subscription updates); its own progress rows sit at its
// foot.  Every command goes on to the set pane's commands, the browser
// window or the application, so the sidebar behaves like the pane.
//
// Main thread only.
#pragma once

#include "ui/base/ActionRouter.h"
#include "ui/kit/Observers.h"
#include "ui/kit/Responder.h"
#include "ui/setpane/SetPaneSource.h"
#include "ui/setpane/SetThemedViews.h"

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QAbstractButton;
class QLabel;
class QMenu;

namespace varn::ui {
class CircularProgressIndicator;
class HoverButtonCell;
class SetMenuButton;
class ToolbarMenuSources;
}  // namespace varn::ui

namespace varn::ui::browser {
class ProgressWorld;
class SetProgressAreaController;
}  // namespace varn::ui::browser

namespace varn::ui::setpane {

class SetProgressArea;
class SetPullDownButton;
class SetSidebarController;
class SidebarSelection;

// The browser window as the sidebar sees it.
class SidebarHost {
public:
    virtual ~SidebarHost();
    // The set the window shows; null for none.
    virtual SetRef displayedSet() = 0;
    // The list pane shows the search view / the newsgroup view.
    virtual bool displayingSearchView() = 0;
    virtual bool displayingGroupsView() = 0;
    virtual bool showingSent() = 0;
    virtual bool showingDrafts() = 0;
    virtual void setTableClicked() = 0;
    virtual void showSearch() = 0;
    virtual void showGroups() = 0;
    virtual void showDrafts() = 0;
    virtual void showSent() = 0;
    // Opens the subscription editor on set (no proposed place, not back to
    // the newsgroups).
    virtual void editMessageSet(SetRef set) = 0;
    // The window the sidebar's sheets go on.
    virtual QWidget* window() = 0;
};

// The set pane as the sidebar uses it.
class SidebarSetPane {
public:
    virtual ~SidebarSetPane();
    virtual void selectSet(SetRef set) = 0;
    virtual void selectSetID(std::int32_t id) = 0;
    // The pane's in-place rename with the given text (its rules apply).
    virtual void renameSet(SetRef set, const QString& text) = 0;
};

// What the count label shows of a set.
struct SidebarCounts {
    std::int16_t type = 0;
    std::int64_t countDisplayType = 0;  // subscriptions: property 8301
    std::int64_t unread = 0;            // 8111
    std::int64_t newCount = 0;          // 8105
    std::int64_t count = 0;             // 8108
    std::int64_t queued = 0;            // 8109
    std::int64_t queuedSize = 0;        // GetQueuedSize(), bytes
};
// The label's text: an NZB set's queued size, a subscription's count of
// its display type (2: none; above 4: unread), any other set's unread
// count; empty for counts below 1.
QString sidebarCountText(const SidebarCounts& counts);

// The set list as the sidebar reads and extends it.
class SidebarSource {
public:
    virtual ~SidebarSource();
    virtual SidebarCounts countsOf(SetRef set) = 0;
    // Makes an archive (6) or a folder (8) named name at the end of the top
    // level and files it; throws the missing-object error 'nilP' without a
    // set list or when the set cannot be made.
    virtual SetRef createSet(std::int16_t type, const std::string& name) = 0;
};

// Where the forwarded commands go (any may be null: the command does
// nothing).
struct SidebarTargets {
    kit::Responder* setPane = nullptr;      // the set pane's commands
    kit::Responder* browser = nullptr;      // the browser window's commands
    kit::Responder* application = nullptr;  // the application's commands
    std::function<void(int tag, bool overall)> chooseBandwidth;
};

// The themed background: the sidebar colour of the theme, for an active or
// an inactive window, and in the system look a 1-point grey (0.85) line
// along the right edge.
class SetSidebarView : public ActiveStateView {
public:
    explicit SetSidebarView(SetSidebarController& controller, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SetSidebarController& fController;
};

class SetSidebarController final : public kit::Responder, public MenuValidating {
public:
    static constexpr const char* kThemeKey = "SidebarTheme";
    static constexpr int kWidth = 68;
    // The view buttons.
    enum class Button { Set, Search, Groups, Drafts, Sent };

    SetSidebarController(SidebarHost& host, SidebarSetPane& pane, SetPaneSource& sets, SidebarSource& source,
                         browser::ProgressWorld& world, ToolbarMenuSources& menuSources);
    ~SetSidebarController() override;

    // Builds the view (once).  parent takes it.
    void loadView(QWidget* parent = nullptr);
    SetSidebarView* view() const { return fView.data(); }
    void setTargets(SidebarTargets targets) { fTargets = std::move(targets); }

    // "SidebarTheme": 0 dark, 1 the system look.
    static int theme();
    void setTheme(int tag);
    void updateForTheme();
    void updateButtons();
    void highlightButton(Button button);
    Button highlightedButton() const { return fHighlighted; }

    // The current button follows the window.
    void initFromSetView();
    void setDisplayed(bool displayed);
    void searchDisplayed(bool displayed);
    void groupsDisplayed(bool displayed);
    void draftsDisplayed(bool displayed);
    void sentDisplayed(bool displayed);
    void showSet();
    // The shown set's row was refreshed, or a set was selected.
    void updateSet();

    // Count label and spinner.
    void updateUnreadLabel();
    void updateProgress();
    void beginProgress();
    void killProgress();
    // The sidebar comes in: its progress rows show the transfers running.
    void checkProgress();
    // The progress rows redraw.
    void refreshProgressView();
    // The window puts the sidebar in or takes it out: its progress area
    // joins or leaves the progress relay.
    void swappedIn();
    void swappedOut();

    // New archive (tag 1), new folder (tag 2), and renaming the shown set,
    // through sheets on the window.
    void newItem(int tag);
    void renameSelectedSet();

    // kit::Responder and MenuValidating: the sidebar's own commands and the
    // forwarded ones.
    bool respondsTo(const std::string& selector) const override;
    bool perform(const std::string& selector, const kit::Sender& sender) override;
    MenuValidation validateMenuEntry(std::string_view selector, int tag) override;

    // Parts, for the window and tests.
    QAbstractButton* button(Button which) const;
    SetMenuButton* setMenuButton() const { return fSetMenuButton; }
    SetPullDownButton* addButton() const { return fAddButton; }
    SetPullDownButton* actionButton() const { return fActionButton; }
    QMenu* actionSetMenu() const { return fActionMenu; }
    QMenu* nzbSetMenu() const { return fNZBMenu; }
    QMenu* addMenu() const { return fAddMenu; }
    // The view's own (context) menu.
    QMenu* viewMenu() const { return fViewMenu.get(); }
    QLabel* unreadLabel() const { return fLabel; }
    CircularProgressIndicator* progressIndicator() const { return fSpinner; }
    SetProgressArea* progressArea() const { return fArea; }
    browser::SetProgressAreaController* progressAreaController() const;
    QColor labelColor() const;

private:
    friend class SetSidebarView;
    struct Route;
    bool displayedIsNZB();
    QMenu& contextualMenu();
    void fillMenu(QMenu& menu, int keep);
    void applyPopUpImages();
    void layoutView();
    void askForNewName(int tag);
    void createNamed(int tag, const std::string& text);
    kit::Responder* destination(int which) const;

    SidebarHost& fHost;
    SidebarSetPane& fPane;
    SetPaneSource& fSets;
    SidebarSource& fSource;
    browser::ProgressWorld& fWorld;
    ToolbarMenuSources& fMenuSources;
    SidebarTargets fTargets;
    QPointer<SetSidebarView> fView;
    QAbstractButton* fButtons[5] = {};
    SetMenuButton* fSetMenuButton = nullptr;
    SetPullDownButton* fAddButton = nullptr;
    SetPullDownButton* fActionButton = nullptr;
    QMenu* fAddMenu = nullptr;
    QMenu* fActionMenu = nullptr;
    QMenu* fNZBMenu = nullptr;
    std::unique_ptr<QMenu> fActionContextual;
    std::unique_ptr<QMenu> fNZBContextual;
    std::unique_ptr<QMenu> fViewMenu;
    QLabel* fLabel = nullptr;
    CircularProgressIndicator* fSpinner = nullptr;
    SetProgressArea* fArea = nullptr;
    Button fHighlighted = Button::Set;
    std::unique_ptr<SidebarSelection> fSelection;
    HoverButtonCell* fHover[5] = {};
    std::unique_ptr<kit::Observers> fObservers;
    bool fInRelay = false;
};

}  // namespace varn::ui::setpane
