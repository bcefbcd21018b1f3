// The set list of the set-command benchmarks: the set commands' test list
// (sets in sort-ID order, folders by parent ID), answering the outline's
// questions from indexes rebuilt after each change instead of scanning the
// list per question, so a measurement shows the pane's work rather than
// the double's.  Changes go through the pane's interfaces only.
//
// The scene: Inbox, then 500 sets in nested folders (25 folders at the top,
// each holding 4 sub-folders of 5 sets), every second set a finished NZB
// set, the others archives, subscriptions and unfinished NZB sets.
#pragma once

#include "../../tests/ui/setpane/SetCommandFakes.h"

#include "platform/UserDefaultsStore.h"
#include "ui/setpane/SetViewController.h"

#include <QCoreApplication>
#include <QMainWindow>

#include <memory>

#include <string>
#include <unordered_map>
#include <vector>

namespace varn::bench {

using ui::setpane::SetRef;
using ui::setpane::cmdfakes::OrderedSet;
using ui::setpane::cmdfakes::OrderedSetList;

// Serves the set pane as both its data source and its command world, wrapping an OrderedSetList
// that holds the sets. Questions about tree shape and IDs go through index(), which rebuilds two
// maps when fDirty is set; other questions go straight to the set or to fList. Changes to order,
// parents or membership raise fDirty, so a run of changes costs one rebuild at the next question.
// FillBenchSetList creates the tree, and BenchSetPaneWindow then builds the pane over it, which
// must happen in that order.
class BenchSetList final : public ui::setpane::SetPaneSource, public ui::setpane::SetCommandWorld {
public:
    OrderedSet& add(std::int16_t type, std::string name, OrderedSet* parent = nullptr)
    {
        // Marks the indexes stale for the new set. The reference returned can be written to
        // directly, which raises no flag: that suits fields such as expanded and status, which are
        // not indexed, but not type or parentID once a question has been asked.
        fDirty = true;
        return fList.add(type, std::move(name), parent);
    }
    // Structural changes made through this reference bypass changed(), so the maps would keep
    // their old contents until some other change raises the flag.
    OrderedSetList& list() { return fList; }

    // --- Answered from the indexes.
    bool hasSetList() const override { return true; }
    // Parent ID 0 stands for the top level, so the roots are simply the children of 0.
    int rootCount() const override { return static_cast<int>(children(0).size()); }
    SetRef root(int index) const override { return at(children(0), index); }
    int childCount(SetRef folder) const override { return static_cast<int>(children(idOf(folder)).size()); }
    SetRef child(SetRef folder, int index) const override { return at(children(idOf(folder)), index); }
    // A root has parent ID 0; looking that up gives null as long as no set carries the ID 0.
    SetRef parentOf(SetRef set) const override { return setByID(OrderedSetList::of(set).parentID); }
    SetRef setByID(std::int32_t id) const override
    {
        // Brings the maps up to date before the lookup; an unknown ID gives null.
        index();
        const auto found = fByID.find(id);
        return found != fByID.end() ? found->second : nullptr;
    }
    bool hasNZBSets() const override
    {
        index();
        return fHasNZB;
    }

    // --- Read from the set itself.
    std::int32_t idOf(SetRef set) const override { return OrderedSetList::of(set).id; }
    std::int16_t typeOf(SetRef set) const override { return OrderedSetList::of(set).type; }
    std::string nameBytes(SetRef set) const override { return OrderedSetList::of(set).name; }
    std::string badgeText(SetRef set) const override { return fList.badgeText(set); }
    bool storedExpanded(SetRef folder) const override { return fList.storedExpanded(folder); }
    // Leaves fDirty alone, because expansion is not in the indexes. The same holds for rename,
    // pause and resume.
    void recordExpanded(SetRef folder, bool expanded) override { fList.recordExpanded(folder, expanded); }
    bool childrenHaveStatus(SetRef folder) const override { return fList.childrenHaveStatus(folder); }
    bool takesPartInLatestAll(SetRef set) const override { return fList.takesPartInLatestAll(set); }
    bool isComplete(SetRef set) const override { return fList.isComplete(set); }
    bool isUpdating(SetRef set) const override { return fList.isUpdating(set); }
    std::optional<ui::setpane::TrackerSnapshot> trackerSnapshot(SetRef set) const override
    {
        return fList.trackerSnapshot(set);
    }
    bool isDownloading(SetRef set) const override { return fList.isDownloading(set); }
    void recalculateCounts(SetRef set) override { fList.recalculateCounts(set); }
    void rename(SetRef set, const std::string& name) override { fList.rename(set, name); }
    void updateBadge() override {}
    void sortBySortID() override {}
    void commitChanges() override {}
    std::int32_t sortIDOf(SetRef set) const override { return OrderedSetList::of(set).sortID; }
    bool isPaused(SetRef set) const override { return fList.isPaused(set); }
    bool connectionRunning() const override { return fList.connectionRunning(); }
    int activeConnections(SetRef set) const override { return fList.activeConnections(set); }
    bool hasQueuedFiles(SetRef set) const override { return fList.hasQueuedFiles(set); }
    std::int16_t statusOf(SetRef set) const override { return fList.statusOf(set); }
    std::optional<std::string> unrarPassword(SetRef set) override { return fList.unrarPassword(set); }
    void afterRemoval() override {}
    void post(const char*) override {}

    // --- Scans the list (asked once per command, not per row).
    std::int32_t lastSortID() const override { return fList.lastSortID(); }
    std::int32_t lastChildSortID(SetRef folder) const override { return fList.lastChildSortID(folder); }
    int descendantCount(SetRef folder) const override { return fList.descendantCount(folder); }

    // --- Changes: the indexes are rebuilt before the next question.
    void fixSortIDs() override { changed([&] { fList.fixSortIDs(); }); }
    // New sort IDs can change the order of siblings, and the child vectors copy that order, so
    // they need rebuilding even though no set came or went.
    void resetSortIDs() override { changed([&] { fList.resetSortIDs(); }); }
    SetRef createSet(std::int16_t type, const std::string& name, std::int32_t sortID, std::int32_t parentID) override
    {
        SetRef made = nullptr;
        // The change runs at once, inside changed(), so made is filled before the return.
        changed([&] { made = fList.createSet(type, name, sortID, parentID); });
        return made;
    }
    void moveSet(SetRef set, std::int32_t sortID, std::int32_t parentID) override
    {
        changed([&] { fList.moveSet(set, sortID, parentID); });
    }
    void sortSets(int tag) override { changed([&] { fList.sortSets(tag); }); }
    void pause(SetRef set) override { fList.pause(set); }
    void resume(SetRef set) override { fList.resume(set); }
    void autoQueue(SetRef set, bool queue) override { fList.autoQueue(set, queue); }
    void applyRules(SetRef set, int tag) override { fList.applyRules(set, tag); }
    void stopSet(SetRef set, std::function<void()> done) override { fList.stopSet(set, std::move(done)); }
    void quitChildConnections(SetRef folder) override { fList.quitChildConnections(folder); }
    // Clears the set's own flag and takes nothing out here. index() does not test alive, so
    // leaving the set out of the next rebuild rests on fList.ordered().
    void discardSet(SetRef set) override { changed([&] { OrderedSetList::of(set).alive = false; }); }
    void discardFolder(SetRef folder) override { changed([&] { fList.discardFolder(folder); }); }
    void saveUnrarPassword(SetRef set, const std::string& password) override
    {
        fList.saveUnrarPassword(set, password);
    }

private:
    template <class Change>
    void changed(Change change)
    {
        // The flag is raised after the change, so even if the change led to a rebuild halfway
        // through, the next question would still rebuild from the final state.
        change();
        fDirty = true;
    }
    // Const because the const questions call it; the maps and flags it writes are mutable for that
    // reason. A rebuild takes one pass over all the sets, and further calls return at once until
    // something changes.
    void index() const
    {
        if (!fDirty)
            return;
        fDirty = false;
        fChildren.clear();
        fByID.clear();
        fHasNZB = false;
        // Children are appended in the order fList.ordered() gives, so each vector has its
        // siblings in display order without sorting.
        for (OrderedSet* set : fList.ordered()) {
            fByID[set->id] = set;
            fHasNZB = fHasNZB || set->type == ui::setpane::kSetTypeNZB;
            // Drafts and Sent sets can be found by ID but are left out of the child vectors, so
            // rootCount and root pass over them.
            if (set->type != ui::setpane::kSetTypeDrafts && set->type != ui::setpane::kSetTypeSent)
                fChildren[set->parentID].push_back(set);
        }
    }
    // The result refers into fChildren or to the shared empty vector. The next rebuild invalidates
    // the former, so use it at once and do not keep it across a change.
    const std::vector<OrderedSet*>& children(std::int32_t parentID) const
    {
        index();
        static const std::vector<OrderedSet*> kNone;
        const auto found = fChildren.find(parentID);
        return found != fChildren.end() ? found->second : kNone;
    }
    static SetRef at(const std::vector<OrderedSet*>& sets, int index)
    {
        // An index of -1, or one equal to the size, gives null instead of reading outside the
        // vector.
        return index >= 0 && index < static_cast<int>(sets.size()) ? sets[static_cast<std::size_t>(index)] : nullptr;
    }

    OrderedSetList fList;
    // Starts true so that the first question builds the maps.
    mutable bool fDirty = true;
    mutable bool fHasNZB = false;
    // Keyed by parent ID, with 0 for the top level. The pointers belong to fList.
    mutable std::unordered_map<std::int32_t, std::vector<OrderedSet*>> fChildren;
    mutable std::unordered_map<std::int32_t, OrderedSet*> fByID;
};

constexpr int kBenchTopFolders = 25;
constexpr int kBenchSubFolders = 4;
constexpr int kBenchSetsPerFolder = 5;
// 25 * 4 * 5 = 500 sets; with 100 sub-folders, 25 folders and the Inbox the list holds 626
// entries.
constexpr int kBenchSets = kBenchTopFolders * kBenchSubFolders * kBenchSetsPerFolder;

// Fills list: Inbox, then the folders and their sets.  openSubFolders:
// every sub-folder open, else every second one.
inline void FillBenchSetList(BenchSetList& list, bool openSubFolders)
{
    using namespace ui::setpane;
    list.add(kSetTypeInbox, "Inbox");
    // Counts through all folders, not within one, so the names stay unique and the mix of types
    // carries on from folder to folder.
    int n = 0;
    for (int top = 0; top < kBenchTopFolders; ++top) {
        OrderedSet& outer = list.add(kSetTypeFolder, "Folder " + std::to_string(top + 1));
        outer.expanded = true;
        for (int sub = 0; sub < kBenchSubFolders; ++sub) {
            OrderedSet& inner = list.add(kSetTypeFolder, "Sub-folder " + std::to_string(sub + 1), &outer);
            // With openSubFolders false, sub-folders 0 and 2 of each folder are open: 50 of 100,
            // so 376 of the 626 entries lie in open folders or at the top.
            inner.expanded = openSubFolders || sub % 2 == 0;
            for (int i = 0; i < kBenchSetsPerFolder; ++i, ++n) {
                static constexpr std::int16_t kOthers[] = {kSetTypeArchive, kSetTypeSubscription, kSetTypeNZB};
                const bool finished = n % 2 == 0;
                // Even n gives a finished NZB set, 250 in all. Odd n cycles through kOthers: 1 is
                // an archive, 3 a subscription, 5 an unfinished NZB set and 7 an archive again.
                const std::int16_t type = finished ? std::int16_t(kSetTypeNZB) : kOthers[(n / 2) % 3];
                OrderedSet& set = list.add(type, "Holiday.Pictures.2026.Part" + std::to_string(n) + ".nzb", &inner);
                if (finished)
                    set.status = kSetStatusComplete;
            }
        }
    }
}

// The pane over a filled list with the hosts the commands talk to; shown
// in a window 260 points wide by show().
struct BenchSetPaneWindow {
    explicit BenchSetPaneWindow(bool openSubFolders)
    {
        // Written before the controller exists, so the setting is in place when the view loads. It
        // goes to the standard store, which RunWindowBenchmarks replaces with its own for the run,
        // so construct this after that replacement.
        platform::UserDefaultsStore::Standard().SetObjectForKey(ui::setpane::SetViewController::kThemeKey, 0);
        // The list is filled first so that loadView meets the complete tree and not a series of
        // additions.
        FillBenchSetList(list, openSubFolders);
        controller = std::make_unique<ui::setpane::SetViewController>(list, paneHost);
        controller->loadView();
    }
    void show()
    {
        // The main window takes ownership of the view as its central widget, while the controller
        // still refers to it.
        window.setCentralWidget(controller->view());
        window.resize(260, 700);
        window.show();
        host.windowWidget = &window;
        // Handles the pending show, layout and paint events here, so they do not fall into the
        // first measured step.
        QCoreApplication::processEvents();
    }
    // Selected in the outline and shown in the window.
    void display(SetRef set)
    {
        controller->selectSet(set);
        // Both hosts keep their own idea of the displayed set, and they must agree with the
        // outline's selection before a command runs.
        host.displayed = set;
        paneHost.displayed = set;
        QCoreApplication::processEvents();
    }

    BenchSetList list;
    ui::setpane::cmdfakes::OrderedPaneHost paneHost;
    ui::setpane::cmdfakes::RecordingCommandHost host;
    QMainWindow window;
    // Declared last so that it is destroyed first, while the list, the pane host and the window
    // that it works with still exist.
    std::unique_ptr<ui::setpane::SetViewController> controller;
};

}  // namespace varn::bench
