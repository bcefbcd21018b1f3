// A set list ordered by sort ID for the set commands' tests: sets with
// parents, sort IDs, pause, connections, queued files and status; it moves,
// creates, sorts and discards as the program's set list does, and records
// what the commands asked of it.  A browser window that records its calls.
#pragma once

#include "ui/setpane/SetCommandWorld.h"
#include "ui/setpane/SetPaneSource.h"

#include <algorithm>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace varn::ui::setpane::cmdfakes {

// The SetRef values the fakes pass around are addresses of these records, so a test can change a
// field directly and the next query sees it. A parentID of 0 puts a set at the top level.
struct OrderedSet {
    std::int32_t id = 0;
    std::int16_t type = kSetTypeArchive;
    std::string name;
    std::int32_t sortID = 20;
    std::int32_t parentID = 0;
    bool expanded = false;
    bool paused = false;
    int active = 0;
    bool queued = false;
    std::int16_t status = 0;
    // Discarding clears this flag and leaves the record in place, so a test can still read a
    // discarded set through a pointer it kept.
    bool alive = true;
    // An absent value means no password is stored; saveUnrarPassword turns an empty string into
    // that state.
    std::optional<std::string> password;
};

class OrderedSetList final : public SetPaneSource, public SetCommandWorld {
public:
    // Appended after the last set, inside parent when given.
    OrderedSet& add(std::int16_t type, std::string name, OrderedSet* parent = nullptr)
    {
        // A deque keeps references to its elements valid when it grows at the end, so the pointers
        // tests hold survive later additions.
        OrderedSet& set = fSets.emplace_back();
        // The size is read after the append, so the first set gets 101. Records are never erased,
        // so IDs don't repeat, and 0 stays free to mean "no parent".
        set.id = static_cast<std::int32_t>(fSets.size()) + 100;
        set.type = type;
        set.name = std::move(name);
        set.parentID = parent != nullptr ? parent->id : 0;
        // This comes from a running counter, not from the highest sort ID in the list. Later moves
        // and creations don't advance it, so build the list with add before running commands on
        // it.
        set.sortID = nextSortID++;
        return set;
    }
    // Plain casts with no lookup: the set needn't belong to a list, but it must point at an
    // OrderedSet and must not be null. Dropping const is legal because the records themselves are
    // not const objects.
    static OrderedSet& of(SetRef set) { return *const_cast<OrderedSet*>(static_cast<const OrderedSet*>(set)); }

    // The living sets in list (sort-ID) order.
    std::vector<OrderedSet*> ordered() const
    {
        std::vector<OrderedSet*> sets;
        for (const OrderedSet& set : fSets)
            if (set.alive)
                sets.push_back(const_cast<OrderedSet*>(&set));
        // A stable sort keeps sets with equal sort IDs in the order they were added, which gives
        // fixSortIDs a definite order for separating duplicates.
        std::stable_sort(sets.begin(), sets.end(), [](auto* a, auto* b) { return a->sortID < b->sortID; });
        return sets;
    }
    std::vector<std::string> namesInOrder() const
    {
        std::vector<std::string> names;
        for (const OrderedSet* set : ordered())
            names.push_back(set->name);
        return names;
    }
    // Searches in creation order, not list order, and gives the first living match, or null when
    // there is none.
    OrderedSet* named(const std::string& name)
    {
        for (OrderedSet& set : fSets)
            if (set.alive && set.name == name)
                return &set;
        return nullptr;
    }

    // --- SetPaneSource.
    bool hasSetList() const override { return true; }
    // The top level is rebuilt from the current sort IDs on each call, so an index is good only
    // until the next move, sort or creation.
    int rootCount() const override { return static_cast<int>(childrenOf(0).size()); }
    SetRef root(int index) const override { return at(childrenOf(0), index); }
    int childCount(SetRef folder) const override { return static_cast<int>(childrenOf(of(folder).id).size()); }
    SetRef child(SetRef folder, int index) const override { return at(childrenOf(of(folder).id), index); }
    // Null for a top-level set, whose parent ID is 0, and also for a set whose parent has been
    // discarded.
    SetRef parentOf(SetRef set) const override { return setByID(of(set).parentID); }
    SetRef setByID(std::int32_t id) const override
    {
        for (const OrderedSet& set : fSets)
            if (set.alive && set.id == id && id != 0)
                return &set;
        return nullptr;
    }
    std::int32_t idOf(SetRef set) const override { return of(set).id; }
    std::int16_t typeOf(SetRef set) const override { return of(set).type; }
    std::string nameBytes(SetRef set) const override { return of(set).name; }
    std::string badgeText(SetRef) const override { return {}; }
    bool storedExpanded(SetRef folder) const override { return of(folder).expanded; }
    void recordExpanded(SetRef folder, bool expanded) override { of(folder).expanded = expanded; }
    bool childrenHaveStatus(SetRef) const override { return false; }
    bool takesPartInLatestAll(SetRef) const override { return true; }
    bool isComplete(SetRef set) const override { return of(set).status == kSetStatusComplete; }
    bool isUpdating(SetRef) const override { return false; }
    std::optional<TrackerSnapshot> trackerSnapshot(SetRef) const override { return std::nullopt; }
    bool isDownloading(SetRef set) const override { return of(set).active > 0; }
    void recalculateCounts(SetRef) override {}
    void rename(SetRef set, const std::string& name) override { of(set).name = name; }
    void updateBadge() override {}
    // Nothing to do here, because ordered() sorts afresh whenever the list is read.
    void sortBySortID() override {}
    void commitChanges() override {}

    // --- SetCommandWorld.
    std::int32_t sortIDOf(SetRef set) const override { return of(set).sortID; }
    // The value is the free place after the last living set, not that set's own sort ID. Sets at
    // 20 to 27 give 28; a lone set at 3 gives max(4, 20), which is 20, the same as an empty list.
    std::int32_t lastSortID() const override
    {
        const auto sets = ordered();
        return sets.empty() ? kFirstSetSortID : std::max(sets.back()->sortID + 1, kFirstSetSortID);
    }
    // Looks at descendants of any depth, not just direct members, and gives 0 when there are none.
    // With members at 22, 24 and 25 and a nested set at 23, the result is 25.
    std::int32_t lastChildSortID(SetRef folder) const override
    {
        std::int32_t last = 0;
        for (const OrderedSet* set : ordered())
            if (inside(of(folder).id, *set))
                last = std::max(last, set->sortID);
        return last;
    }
    // Counts nested sets too, but not the folder itself: a folder of three members, one of them
    // holding one more set, gives 4.
    int descendantCount(SetRef folder) const override
    {
        int count = 0;
        for (const OrderedSet* set : ordered())
            count += inside(of(folder).id, *set) ? 1 : 0;
        return count;
    }
    void fixSortIDs() override
    {
        // Starting at -1 lets a first sort ID of 0 stand. From there an ID that doesn't exceed its
        // predecessor becomes one more than it: 20, 20, 21 turns into 20, 21, 22, while existing
        // gaps are kept.
        std::int32_t previous = -1;
        for (OrderedSet* set : ordered()) {
            if (set->sortID <= previous)
                set->sortID = previous + 1;
            previous = set->sortID;
        }
    }
    void resetSortIDs() override
    {
        ++resets;
        std::int32_t next = kFirstSetSortID;
        // ordered() returns a separate vector of pointers, so rewriting sort IDs inside the loop
        // can't disturb the walk. The relative order stays and the gaps close.
        for (OrderedSet* set : ordered())
            set->sortID = next++;
    }
    SetRef createSet(std::int16_t type, const std::string& name, std::int32_t sortID, std::int32_t parentID) override
    {
        // The set at sortID and those right after it move up by one.
        std::int32_t next = sortID;
        // Creating at 24 among 20 to 27 turns 24 to 27 into 25 to 28.
        for (OrderedSet* set : ordered()) {
            if (set->sortID < next)
                continue;
            // A gap absorbs the shift, so sets beyond it keep their sort IDs: with 24, 25 and 30,
            // creating at 24 gives 25, 26 and 30.
            if (set->sortID > next)
                break;
            set->sortID = ++next;
        }
        // Appended after the shift, so the new record can't be caught in the loop above.
        OrderedSet& set = fSets.emplace_back();
        set.id = static_cast<std::int32_t>(fSets.size()) + 100;
        set.type = type;
        set.name = name;
        set.sortID = sortID;
        set.parentID = parentID;
        created.push_back(name);
        return &set;
    }
    // Moves a set with its whole subtree. Moving a lone set from 27 to 22 lifts the sets at 22 to
    // 26 by one each. The numbers it leaves behind are not closed up, so gaps can remain.
    void moveSet(SetRef ref, std::int32_t sortID, std::int32_t parentID) override
    {
        OrderedSet& moved = of(ref);
        // The moved set leads and its descendants follow in their present order. They are
        // collected before any number changes, so that order is preserved.
        std::vector<OrderedSet*> group{&moved};
        for (OrderedSet* set : ordered())
            if (inside(moved.id, *set))
                group.push_back(set);
        const auto span = static_cast<std::int32_t>(group.size());
        // Everything outside the group from the target upward makes way for the group's full size,
        // so a folder with four descendants needs five free numbers.
        for (OrderedSet* set : ordered())
            if (std::find(group.begin(), group.end(), set) == group.end() && set->sortID >= sortID)
                set->sortID += span;
        std::int32_t next = sortID;
        for (OrderedSet* set : group)
            set->sortID = next++;
        // Just the moved set changes parent; its descendants still name their own folders, which
        // keeps the subtree intact.
        moved.parentID = parentID;
        ++moves;
    }
    // Orders the sets as one flat sequence without regard to parents, then renumbers them. Tag 1
    // compares names byte by byte, so capitals come before small letters; tag 2 goes by rising
    // status; any other tag reverses the list. Ties keep their current order.
    void sortSets(int tag) override
    {
        auto sets = ordered();
        if (tag == 1)
            std::stable_sort(sets.begin(), sets.end(), [](auto* a, auto* b) { return a->name < b->name; });
        else if (tag == 2)
            std::stable_sort(sets.begin(), sets.end(), [](auto* a, auto* b) { return a->status < b->status; });
        else
            std::stable_sort(sets.begin(), sets.end(), [](auto* a, auto* b) { return a->sortID > b->sortID; });
        std::int32_t next = kFirstSetSortID;
        for (OrderedSet* set : sets)
            set->sortID = next++;
    }
    // Pausing leaves no entry in calls, so tests check the paused flag, whereas resuming both
    // clears the flag and logs.
    bool isPaused(SetRef set) const override { return of(set).paused; }
    void pause(SetRef set) override { of(set).paused = true; }
    void resume(SetRef set) override
    {
        of(set).paused = false;
        calls.push_back("resume:" + of(set).name);
    }
    // Logs the request without touching the set's queued flag, so hasQueuedFiles keeps answering
    // what the test set.
    void autoQueue(SetRef set, bool queue) override { calls.push_back((queue ? "queue:" : "unqueue:") + of(set).name); }
    bool connectionRunning() const override { return running; }
    int activeConnections(SetRef set) const override { return of(set).active; }
    bool hasQueuedFiles(SetRef set) const override { return of(set).queued; }
    std::int16_t statusOf(SetRef set) const override { return of(set).status; }
    bool hasNZBSets() const override
    {
        for (const OrderedSet* set : ordered())
            if (set->type == kSetTypeNZB)
                return true;
        return false;
    }
    void applyRules(SetRef set, int tag) override { calls.push_back("rules" + std::to_string(tag) + ":" + of(set).name); }
    // The connections end at once, but the callback is held until finishStops, which lets a test
    // look at the state between a stop and its completion.
    void stopSet(SetRef set, std::function<void()> done) override
    {
        calls.push_back("stop:" + of(set).name);
        of(set).active = 0;
        pendingStops.push_back(std::move(done));
    }
    void finishStops()
    {
        // The callbacks are moved out first, so one that stops another set adds to the fresh list
        // instead of changing the vector being walked. That new stop then waits for the next
        // finishStops.
        auto stops = std::move(pendingStops);
        pendingStops.clear();
        for (auto& done : stops)
            done();
    }
    void quitChildConnections(SetRef folder) override { calls.push_back("quitChildren:" + of(folder).name); }
    void discardSet(SetRef set) override
    {
        of(set).alive = false;
        calls.push_back("discard:" + of(set).name);
    }
    void discardFolder(SetRef folder) override
    {
        // Members are gathered before any is discarded, because inside() climbs through living
        // sets only: discarding a subfolder first would cut its own members off from this folder
        // and leave them alive.
        std::vector<OrderedSet*> members;
        for (OrderedSet* set : ordered())
            if (inside(of(folder).id, *set))
                members.push_back(set);
        for (OrderedSet* set : members)
            discardSet(set);
        // The folder goes last, so its entry in calls follows those of its members.
        discardSet(folder);
    }
    void afterRemoval() override { ++afterRemovals; }
    std::optional<std::string> unrarPassword(SetRef set) override { return of(set).password; }
    void saveUnrarPassword(SetRef set, const std::string& password) override
    {
        if (password.empty())
            of(set).password.reset();
        else
            of(set).password = password;
        // The log names the set but not the password; tests read the value from the record.
        calls.push_back("password:" + of(set).name);
    }
    void post(const char* name) override { posted.emplace_back(name); }

    std::int32_t nextSortID = kFirstSetSortID;
    // Set by the test and independent of any set's active count.
    bool running = false;
    int resets = 0;
    int moves = 0;
    int afterRemovals = 0;
    // Filled by createSet alone; sets put in with add don't appear.
    std::vector<std::string> created;
    // Entries stand in call order as verb, colon and set name, so comparing the whole vector
    // checks both the order and the absence of further logged calls.
    std::vector<std::string> calls;
    std::vector<std::string> posted;
    std::vector<std::function<void()>> pendingStops;

private:
    // The climb starts at the parent, so a set doesn't count as inside itself. A discarded
    // ancestor ends it, since setByID then gives null.
    bool inside(std::int32_t folderID, const OrderedSet& set) const
    {
        const OrderedSet* up = static_cast<const OrderedSet*>(setByID(set.parentID));
        // The limit of 64 levels makes the walk end even if parent IDs form a loop.
        for (int depth = 0; up != nullptr && depth < 64; ++depth) {
            if (up->id == folderID)
                return true;
            up = static_cast<const OrderedSet*>(setByID(up->parentID));
        }
        return false;
    }
    std::vector<OrderedSet*> childrenOf(std::int32_t parentID) const
    {
        std::vector<OrderedSet*> children;
        // Drafts and Sent sets are left out here, so they get no row or child index, yet ordered()
        // and the sort-ID arithmetic still include them.
        for (OrderedSet* set : ordered())
            if (set->parentID == parentID && set->type != kSetTypeDrafts && set->type != kSetTypeSent)
                children.push_back(set);
        return children;
    }
    static SetRef at(const std::vector<OrderedSet*>& sets, int index)
    {
        // An index outside the list, negative ones included, gives null instead of reading past
        // the end.
        return index >= 0 && index < static_cast<int>(sets.size()) ? sets[static_cast<std::size_t>(index)] : nullptr;
    }

    std::deque<OrderedSet> fSets;
};

// Answers the commands from public fields that a test sets beforehand, and logs their requests as
// strings. Logging a set's name goes through OrderedSetList::of, so such a set must be a real
// OrderedSet.
class RecordingCommandHost final : public SetCommandHost {
public:
    QWidget* window() override { return windowWidget; }
    SetRef displayedSet() const override { return displayed; }
    bool showingSidebar() const override { return sidebar; }
    SetRef shownOutgoingBox() const override { return outgoing; }
    void editMessageSet(SetRef set, std::int32_t sortID, std::int32_t parentID, bool back) override
    {
        // The entry reads edit, name, sort ID and parent ID, with ":back" added only when the flag
        // is set.
        calls.push_back("edit:" + OrderedSetList::of(set).name + ":" + std::to_string(sortID) + ":" +
                        std::to_string(parentID) + (back ? ":back" : ""));
    }
    SetRef newSubscription(std::int32_t sortID) override
    {
        calls.push_back("newSubscription:" + std::to_string(sortID));
        return newSub;
    }
    void refreshHeaderTable() override { calls.push_back("refreshHeaderTable"); }
    void downloadSelectedSet() override { calls.push_back("downloadSelectedSet"); }
    void messageSetGoingAway(SetRef set) override { calls.push_back("goingAway:" + OrderedSetList::of(set).name); }
    int dragSourceRowCount(const QObject*) const override { return sourceRows; }
    void archiveToSet(SetRef archive, const kit::IndexSet& rows, QObject*) override
    {
        // Rows are logged by number, not by index: archiving rows 2 and 5 to "arch" gives
        // "archive:arch:2".
        calls.push_back("archive:" + OrderedSetList::of(archive).name + ":" + std::to_string(rows.count()));
    }
    SetRef subscribeGroups(const kit::IndexSet& rows, QObject*, std::int32_t sortID, std::int32_t parentID) override
    {
        calls.push_back("subscribe:" + std::to_string(rows.count()) + ":" + std::to_string(sortID) + ":" +
                        std::to_string(parentID));
        return subscribed;
    }
    bool openNZBFile(const std::string& path, std::int32_t sortID, std::int32_t parentID) override
    {
        // Kept in a vector of its own, so has() doesn't find file openings. The answer is a
        // constant success.
        opened.push_back({path, sortID, parentID});
        return true;
    }
    void refreshProgressView() override { calls.push_back("refreshProgressView"); }
    // Matches a whole entry at any position; where order matters, compare calls itself.
    bool has(const std::string& call) const { return std::find(calls.begin(), calls.end(), call) != calls.end(); }

    struct Opened {
        std::string path;
        std::int32_t sortID;
        std::int32_t parentID;
    };
    QWidget* windowWidget = nullptr;
    int sourceRows = 10;
    SetRef displayed = nullptr;
    bool sidebar = false;
    SetRef outgoing = nullptr;
    SetRef newSub = nullptr;
    SetRef subscribed = nullptr;
    std::vector<std::string> calls;
    std::vector<Opened> opened;
};

}  // namespace varn::ui::setpane::cmdfakes

#include "ui/setpane/SetViewController.h"

namespace varn::ui::setpane::cmdfakes {

// The browser window as the pane sees it, over an OrderedSetList.
class OrderedPaneHost final : public SetPaneHost {
public:
    void setTableViewSelectionDidChange() override {}
    void setTableClicked() override {}
    void showSearch() override {}
    void showGroups() override {}
    void showDrafts() override {}
    void showSent() override {}
    void establishFirstResponder() override {}
    SetRef displayedSet() const override { return displayed; }
    void deleteClickedForSet(SetRef) override {}
    void setRenamed(SetRef set) override { renamed.push_back(OrderedSetList::of(set).name); }

    // Separate from the command host's field of the same name; OrderedPaneWindow::display sets
    // both.
    SetRef displayed = nullptr;
    std::vector<std::string> renamed;
};

}  // namespace varn::ui::setpane::cmdfakes

#include "ui/setpane/SetTableView.h"

#include <QMainWindow>

#include <initializer_list>
#include <memory>

namespace varn::ui::setpane::cmdfakes {

// The list first, so that it outlives the outline over it.
struct OrderedListHolder {
    // A struct that derives from this before OrderedPaneWindow destroys the window part first,
    // because bases go in reverse order.
    OrderedSetList list;
};

// A real outline over an OrderedSetList in a shown window, with the hosts
// the commands and drops talk to.
struct OrderedPaneWindow {
    // The list must be filled before this call and stay alive as long as the window. The view is
    // loaded before it is handed to the window as its central widget.
    void open(OrderedSetList& list, int height)
    {
        controller = std::make_unique<SetViewController>(list, paneHost);
        controller->loadView();
        window.setCentralWidget(controller->view());
        window.resize(260, height);
        window.show();
        host.windowWidget = &window;
    }
    SetTableView& table() { return *controller->tableView(); }
    int row(const OrderedSet* set) { return table().rowForItem(set); }
    void select(std::initializer_list<const OrderedSet*> sets)
    {
        kit::IndexSet rows;
        // Rows are asked of the outline at this moment, since creating, sorting or reloading can
        // move a set to another row.
        for (const OrderedSet* set : sets)
            rows.add(row(set));
        table().selectRowIndexes(rows, false);
    }
    void display(const OrderedSet* set)
    {
        // Both hosts must name the same set, or the pane and the commands would disagree about
        // what is displayed.
        host.displayed = set;
        paneHost.displayed = set;
    }

    // Members are destroyed in reverse order: the controller first, then the window, then the
    // hosts, so the pane host outlives the controller built over it.
    OrderedPaneHost paneHost;
    RecordingCommandHost host;
    QMainWindow window;
    std::unique_ptr<SetViewController> controller;
};

}  // namespace varn::ui::setpane::cmdfakes
