// The newsgroup list view: one news account's server group lists (the
// full list, the groups added since it was fetched, the subscribed
// groups), narrowed by a search field, fetched from the server, and the
// commands on the selected groups (subscribe, reveal, delete, add to the
// full list).  It runs in the browser window's list pane, in the groups
// window, and in the subscription editor's add-groups sheet (add-groups
// mode).  Rows are read from the engine's lists on demand: row r is line
// r + 1 of the match result when there is one, else of the shown list.
#pragma once

#include "ui/groups/GroupTableView.h"
#include "ui/groups/GroupsWorld.h"
#include "ui/kit/IndexSet.h"
#include "ui/kit/Observers.h"
#include "ui/kit/Responder.h"
#include "ui/kit/RowModel.h"

#include <QRect>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class QLabel;
class QLineEdit;
class QMenu;
class QFrame;
class QToolButton;

namespace varn {
class CGroupList;
class CNewsSet;
}  // namespace varn

namespace varn::ui {
class UserDefaults;
class CircularProgressIndicator;
}  // namespace varn::ui

namespace varn::ui::kit {
class SearchField;
class SegmentedControl;
struct AlertRequest;
}  // namespace varn::ui::kit

namespace varn::ui::groups {

class GroupBarView;
class GroupViewController;

// The server group lists' changes as the newsgroup view takes them from the
// application's relays: "accountGoingAway:" and
// "allGroupsClearedForAccount:" (the sender's represented object is the
// account) and "newGroupsClearedForList:" (the new-groups list that was
// started afresh).  The view owns it.
class GroupListEvents final : public kit::Responder {
public:
    explicit GroupListEvents(GroupViewController& view) : fView(view) {}

    bool respondsTo(const std::string& selector) const override;
    bool perform(const std::string& selector, const kit::Sender& sender) override;

private:
    GroupViewController& fView;
};

// Text from a server's line shown as plain text: invalid UTF-8 and control
// characters become the replacement character.
QString plainLineText(std::string_view bytes);

// Commands of the context menu, by tag.
enum class GroupCommand {
    kSubscribe = 0,
    kRevealSubscription = 1,
    kRetrieveFullList = 2,
    kRetrieveNewGroups = 3,
    kDelete = 4,
    kAddToFullList = 5
};

// Segments of the list control, by tag.
inline constexpr int kSegmentFull = 0;
inline constexpr int kSegmentNew = 1;
inline constexpr int kSegmentSubscribed = 2;

// Column menu tags.
inline constexpr int kCountColumnTag = 5000;
inline constexpr int kStatusColumnTag = 5001;

class GroupViewController final : public QWidget, public kit::RowModel::DataSource {
public:
    static constexpr int kColumnNewsgroup = 0;
    static constexpr int kColumnCount = 1;
    static constexpr int kColumnStatus = 2;
    // Longest search text taken, in UTF-8 bytes.
    static constexpr int kMaxSearchBytes = 1023;
    // A line this long or longer (with its CR) counts as no group.
    static constexpr std::uint32_t kMaxLineLength = 1023;
    // The search field's width limits and placement.
    static constexpr int kSearchGap = 5;
    static constexpr int kSearchMaxWidth = 325;
    static constexpr int kSearchMinWidth = 48;
    static constexpr int kSearchMinOffset = 27;
    static constexpr int kFilterBarHeight = 28;
    static constexpr int kInfoBarHeight = 46;

    GroupViewController(GroupsWorld& world, UserDefaults& defaults, QWidget* parent = nullptr);
    ~GroupViewController() override;

    // --- Set-up and hosting.
    void setAddGroupsWindow(bool addGroups);
    bool addGroupsWindow() const { return fAddGroupsWindow; }
    // In add-groups mode: a double click (or Return) adds the selected
    // groups; the selection's changes are passed on.
    void setAddGroupsActions(std::function<void()> addGroups, std::function<void()> selectionChanged);
    void setSuppressSort(bool suppress) { fSuppressSort = suppress; }

    // --- Display cycle (called by the host).
    void groupsWillBeDisplayed();
    void groupsAreDisplayed();
    void groupsNoLongerNeeded();

    // --- Account and segment.
    void setAccount(std::int32_t accountID);
    // The accounts button's menu: its title item and one item per account.
    void menuNeedsUpdate(QMenu* menu);
    QMenu* accountsButtonMenu() const;
    void chooseAllOrNewGroups(bool byUser);
    void selectAllOrNewGroups(int tag);
    void toggleAllOrNewGroups();
    void loadAccountLists(std::int32_t accountID);
    void releaseAccountLists(std::int32_t accountID);
    int selectedSegment() const;

    // --- Rows.
    int numberOfRowsInTableView() const;
    QVariant objectValue(int row, int column, int role) const override;
    int numberOfRowsInTable() const override { return numberOfRowsInTableView(); }
    // The whole line of the group at the 1-based index, as plain text.
    QString tooltipForRow(int index) const;
    // The first row whose group name begins with text (1 to 30 bytes, case
    // ignored); -1 for none.
    int findMatchForString(const std::string& text) const;
    void reloadData();

    // --- Sorting.
    void sortNewsgroups(int field, bool ascending);
    // A click on a column's header.
    void headerClicked(int column);
    int sortField() const { return fSortField; }
    bool sortAscending() const { return fSortAscending; }

    // --- Filtering.
    void setSearchType(int tag);
    int searchType() const;
    // The search field's text changed (typed) or was sent (Return).
    void setSearchText();
    void doFilterGroups(bool beep);
    void focusSearchField();
    // Where the search field goes beside anchor in a bar of viewWidth.
    static QRect searchFieldFrame(const QRect& anchor, int viewWidth, int height);
    void resizeGroupView();

    // --- Columns.
    void initColumns();
    void adjustColumn(int tag);
    void adjustColumnResizing();

    // --- Commands.
    void subscribe();
    void subscribeNoCheck();
    // True when it put up the already-subscribed warning.
    bool checkIfAlreadySubscribed();
    // Rows dropped on the set pane: the new (unfiled) subscription, or
    // null (nothing made, or a warning put up).
    CNewsSet* subscribeGroups(const kit::IndexSet& rows);
    void addGroups(CNewsSet* set, const kit::IndexSet* rows, std::int16_t startingSortID);
    void revealSub();
    bool selectedIsSubscribed() const;
    void deleteSelections();
    void addToFullGroupList();
    void handleDoubleClick(int row);
    void mimicDoubleClick();
    bool validateCommand(GroupCommand command) const;
    QMenu* contextMenu() const { return fContextMenu; }

    // --- Retrieval, buttons and the information bar.
    void retrieveFullList();
    void retrieveNewGroups();
    void retrieveNewsgroups();
    void askRetrieveIfNoGroups();
    void doRetrieve();
    void groupTaskComplete(std::int32_t accountID, bool fullList, bool success);
    void rebuildSubscribedList();
    void endProgress();
    void updateButtons();
    void updateInfo();
    void updateInfoType();
    void updateInfoCount();
    // The retrieval alerts (16 never retrieved, 17 older layout, 18 fetch
    // again over lines).
    static kit::AlertRequest retrieveAlert(int number);

    // --- Model events.
    void newGroupsClearedForList(CGroupList* list);
    void allGroupsClearedForAccount(std::int32_t accountID);
    // The account's lists are about to go: the view turns to another news
    // account's list, or, with none left, shows no list.
    void accountGoingAway(std::int32_t accountID);
    void serversChanged();
    // Answers the three events above as the application relays them.
    kit::Responder& listEvents();

    // --- What is shown (tests and hosts).
    CGroupList* groupList() const { return fGroupList; }
    CGroupList* searchResultList() const { return fSearchResult.get(); }
    CGroupList* rowList() const;
    std::int32_t shownAccountID() const;
    GroupTableView* tableView() const { return fTableView; }
    GroupBarView* filterView() const { return fFilterView; }
    GroupBarView* infoView() const { return fInfoView; }
    kit::SearchField* searchField() const { return fSearchField; }
    QMenu* searchMenu() const { return fSearchMenu; }
    QToolButton* accountsButton() const { return fAccountsButton; }
    kit::SegmentedControl* allOrNewControl() const { return fAllOrNew; }
    QToolButton* retrieveButton() const { return fRetrieveButton; }
    QToolButton* subscribeButton() const { return fSubscribeButton; }
    QToolButton* addButton() const { return fAddButton; }
    QLabel* infoServerField() const { return fInfoServer; }
    QLabel* infoTypeField() const { return fInfoType; }
    QLabel* infoCountField() const { return fInfoCount; }
    CircularProgressIndicator* progressIndicator() const { return fProgress; }
    QMenu* columnMenu() const { return fColumnMenu; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void build();
    void buildContextMenu();
    void layoutBars();
    void selectionDidChange();
    // The list of a kind for the account, else the first account's.
    CGroupList* listOrFirst(std::int32_t accountID, std::int16_t kind) const;
    std::int32_t accountOf(const CGroupList* list) const;
    // Rebuilds an existing match result (none: nothing).
    void rebuildMatch(bool beep);
    void sortShown();
    bool validLine(const CGroupList* list, std::int32_t index) const;
    std::string nameAt(const CGroupList* list, std::int32_t index) const;
    bool isSubscribedName(const std::string& name) const;
    std::vector<int> selectedRowsAscending() const;
    // The groups of the rows (ascending) as one new, unfiled subscription
    // named after the first; null for no rows.
    CNewsSet* subscribeRows(const std::vector<int>& rows);
    // Removes the rows from the shown rows (and, from a match result, the
    // groups from the shown list too), selects afterwards and saves.
    void removeRows(const std::vector<int>& rows);
    bool retrievingShown() const;
    bool fullListEmpty() const;
    void showArrows();
    void hideArrows();
    void storeColumnFlags(bool count, bool status);
    std::pair<bool, bool> columnFlags() const;
    void applySortDefaults();
    void beep() const;
    void showAlertSheet(const kit::AlertRequest& request, std::function<void(int)> completion);

    GroupsWorld& fWorld;
    UserDefaults& fDefaults;
    GroupRowModel fRows;
    kit::Observers fObservers;
    GroupListEvents fListEvents{*this};

    CGroupList* fGroupList = nullptr;
    std::unique_ptr<CGroupList> fSearchResult;
    // The account's subscribed list while another list shows.
    CGroupList* fMarkList = nullptr;
    bool fGroupListIsDefault = false;
    bool fAddGroupsWindow = false;
    bool fSuppressSort = false;
    std::int32_t fHeldAccount = 0;
    std::set<CGroupList*> fStaleSubscribed;
    int fSortField = 0;
    bool fSortAscending = true;
    std::function<void()> fAddGroupsAction;
    std::function<void()> fAddGroupsSelectionChanged;

    GroupBarView* fFilterView = nullptr;
    GroupBarView* fInfoView = nullptr;
    GroupTableView* fTableView = nullptr;
    QToolButton* fAccountsButton = nullptr;
    kit::SegmentedControl* fAllOrNew = nullptr;
    QToolButton* fRetrieveButton = nullptr;
    QToolButton* fSubscribeButton = nullptr;
    QToolButton* fAddButton = nullptr;
    QFrame* fVertSeparator = nullptr;
    kit::SearchField* fSearchField = nullptr;
    QMenu* fSearchMenu = nullptr;
    QLabel* fInfoServer = nullptr;
    QLabel* fInfoType = nullptr;
    QLabel* fInfoCount = nullptr;
    QMenu* fContextMenu = nullptr;
    QMenu* fColumnMenu = nullptr;
    CircularProgressIndicator* fProgress = nullptr;
};

}  // namespace varn::ui::groups
