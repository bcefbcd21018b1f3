// The browser window's left pane: the set outline over the one set list,
// the four buttons that switch the list pane to the search view, the
// newsgroup view, the Drafts box and the Sent box, and a slot for the
// progress area under the outline.  It is the outline's data source, keeps
// rows current when sets change ("SetNeedsRefresh", "SetAdded",
// "DataChangedSet", "DataChangedNoCommitSet") and tells the browser window
// about every selection change and click.
#pragma once

#include "ui/kit/IndexSet.h"
#include "ui/kit/Observers.h"
#include "ui/kit/OutlineView.h"
#include "ui/kit/Timer.h"
#include "ui/setpane/SetPaneSource.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

class QAbstractButton;
class QWidget;

namespace varn::platform {
struct Notification;
}

namespace varn::ui::setpane {

class SetTableView;

// The browser window as the set pane sees it.
class SetPaneHost {
public:
    virtual ~SetPaneHost() = default;
    virtual void setTableViewSelectionDidChange() = 0;
    virtual void setTableClicked() = 0;
    virtual void showSearch() = 0;
    virtual void showGroups() = 0;
    virtual void showDrafts() = 0;
    virtual void showSent() = 0;
    // Gives the keyboard focus to the visible list.
    virtual void establishFirstResponder() = 0;
    // The set the window shows; null for none.
    virtual SetRef displayedSet() const = 0;
    // A click on an NZB row's delete button.
    virtual void deleteClickedForSet(SetRef set) = 0;
    // The compact sidebar follows the set pane (updateSet, initFromSetView).
    virtual void updateSidebar() {}
    // A set was renamed: the window retitles itself when it shows the set.
    virtual void setRenamed(SetRef /*set*/) {}
};

class SetViewController final : public kit::OutlineView::OutlineDataSource {
public:
    using Item = kit::OutlineView::Item;
    static constexpr const char* kThemeKey = "FullSidebarTheme";
    static constexpr const char* kRemainingShowSizeKey = "RemainingShowSize";
    // Notification names and the user-info key of the set they are about.
    static constexpr const char* kSetNeedsRefresh = "SetNeedsRefresh";
    static constexpr const char* kSetAdded = "SetAdded";
    static constexpr const char* kDataChangedSet = "DataChangedSet";
    static constexpr const char* kDataChangedNoCommitSet = "DataChangedNoCommitSet";
    static constexpr const char* kSetPointerKey = "SetPointer";

    SetViewController(SetPaneSource& source, SetPaneHost& host);
    ~SetViewController() override;

    // Builds the pane and registers the observers (once).
    void loadView();
    QWidget* view() const { return fView.data(); }
    SetTableView* tableView() const { return fTableView; }
    QAbstractButton* searchButton() const { return fSearchButton; }
    QAbstractButton* groupsButton() const { return fGroupsButton; }
    QAbstractButton* draftsButton() const { return fDraftsButton; }
    QAbstractButton* sentButton() const { return fSentButton; }
    // Where the progress area is placed under the outline.
    QWidget* progressAreaSlot() const { return fProgressSlot; }

    // --- The outline's data source.
    int numberOfChildrenOfItem(Item item) const override;
    Item child(int index, Item item) const override;
    bool isItemExpandable(Item item) const override;
    QVariant objectValue(int column, Item item) const override;
    // A name edited in place: trimmed of white space and line ends; an
    // empty name, one longer than 255 bytes (what a name holds) or a
    // downloading set beeps and
    // keeps the old name; an equal name changes nothing.  A new name is
    // filed (the set's own files follow it) and the window retitled.
    static constexpr std::size_t kSetNameLimitBytes = 255;
    void setObjectValueForItem(const QString& text, Item item);

    // --- Rows.
    SetRef messageSetForRow(int row) const;
    // 7 for a row without a set.
    std::int16_t messageSetTypeForRow(int row) const;
    bool hasDeleteButtonForRow(int row) const;
    bool rowIsDownloading(int row) const;
    int rowIndexForMessageSetID(std::int32_t id) const;
    int rowIndexForMessageSet(SetRef set) const;
    int rowIndexForMessageSetOrParent(SetRef set) const;
    SetRef selectedSet() const;
    const kit::IndexSet& selectedRows() const;
    std::vector<SetRef> selectedSets() const;
    // The rows a command acts on: a clicked row outside the selection alone,
    // else the selection.
    kit::IndexSet indicesForTableAction();
    std::int64_t lastClickedRow() const { return fLastClickedRow; }
    void resetLastClickedRow() { fLastClickedRow = -1; }

    // --- Selection and visibility.
    void selectSet(SetRef set);
    void selectSetID(std::int32_t id);
    void exposeSet(SetRef set);
    void saveSelections();
    void restoreSelections();
    void setTableViewSelectionDidChange();
    void setTableClicked();

    // --- Refreshing.
    void refreshSet(SetRef set);
    void refreshSetForColumn(SetRef set, int column);
    void refreshSetID(std::int32_t id);
    void refreshView();
    void dataChanged(bool resort, bool commit);
    void setNeedsRefresh(const platform::Notification& note);
    void setAdded(const platform::Notification& note);

    // --- The four buttons.
    void showSearch();
    void showGroups();
    void showDrafts();
    void showSent();
    void searchDisplayed(bool displayed);
    void groupsDisplayed(bool displayed);
    void draftsDisplayed(bool displayed);
    void sentDisplayed(bool displayed);

    // --- Theme.
    // "FullSidebarTheme": 0 the dark theme, any other value the system look.
    static int theme();
    // Applies "FullSidebarTheme" (also on "ThemeExpandedChanged"), posts
    // "ThemeDidChange", "RedrawSetTable" and "RefreshDownloadView", and
    // reloads once more after 0.1 s.
    void updateForTheme();
    static constexpr std::chrono::milliseconds kThemeSettleDelay{100};
    static QString statusImageName(std::int16_t type, bool takesPartInLatestAll, bool darkTheme);

    // --- Cell actions and the window.
    void deleteClickedForSet(SetRef set);
    void badgeClicked();
    void establishFirstResponder();

    // Kept for callers that treat the pane and the compact sidebar alike.
    bool downloadsViewIsHidden() const { return true; }
    void showDownloadsView(bool, bool) {}
    void updateMenus() {}

    SetPaneSource& source() const { return fSource; }
    SetPaneHost& host() const { return fHost; }

private:
    // The set of a known ID other than 0; null otherwise.
    SetRef setForID(std::int32_t id) const;
    // The Drafts or the Sent box (shown by their buttons, not in the
    // outline).
    bool isOutgoingBox(SetRef set) const;
    void setButtonState(QAbstractButton* on, bool displayed);
    void themeChanged();
    static SetRef setOfNote(const platform::Notification& note);

    SetPaneSource& fSource;
    SetPaneHost& fHost;
    // The window the view goes into may delete it first.
    QPointer<QWidget> fView;
    SetTableView* fTableView = nullptr;
    QAbstractButton* fSearchButton = nullptr;
    QAbstractButton* fGroupsButton = nullptr;
    QAbstractButton* fDraftsButton = nullptr;
    QAbstractButton* fSentButton = nullptr;
    QWidget* fProgressSlot = nullptr;
    std::int64_t fLastClickedRow = -1;
    // The sets selected when saveSelections ran.
    std::unordered_set<SetRef> fSavedSelections;
    std::unique_ptr<kit::Observers> fObservers;
    kit::Timer fThemeTimer;
};

}  // namespace varn::ui::setpane
