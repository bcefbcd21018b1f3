// The set pane with a large set list: 500 sets (subscriptions, archives,
// searches and NZB sets, each with a count badge) in nested folders:
// 25 folders at the top, each holding 4 sub-folders of 5 sets.  The top
// folders are open; of each one's sub-folders two are open and two closed,
// and a closed folder shows the sum of its sets' counts as its badge.
// Measured: a reload of the outline (the pane's answer to a changed set
// list, keeping the folders as stored) with the drawing after it, a redraw
// alone, and a count change of one set in a closed sub-folder (its row, or
// the nearest shown folder's, and every enclosing folder's row redraw with
// their sums); against the same 500 sets without folders.
//
// The set list is the fake of the pane's tests, with the folders' badges
// and status summed over their sets as the set list does.  Built with the
// interface libraries and run offscreen.
//
// Then a set of 1,000,000 headers in the program's own set list (in a
// scratch data folder), selected in the browser window as the program
// builds it (the set pane, the set display, the update records), with an
// article list that reads the set's headers into a flat table: the longest
// time the main thread is kept busy in one turn while the set loads in the
// background (selecting it included), and the time from the load's update
// code 25 to the rows shown; each against loading the same set in the
// background without a window (from the load's start to code 25), and the
// stall also against the longest turn of the main thread's loop during
// that load.
#include "foundation/UThreadUIUpdate.h"
#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "network/NetworkManager.h"
#include "platform/NotificationCenter.h"
#include "sets/CMessageSet.h"
#include "sets/CMessageSetBase.h"
#include "sets/CMessageSetList.h"
#include "store/UserDataFiles.h"
#include "ui/browser/BrowserController.h"
#include "ui/browser/BrowserLists.h"
#include "ui/browser/EngineUpdateModel.h"
#include "ui/kit/RowModel.h"
#include "ui/kit/SplitView.h"
#include "ui/kit/TableView.h"
#include "ui/kit/WindowController.h"
#include "ui/setpane/BrowserSetPane.h"
#include "ui/setpane/SetTableView.h"
#include "ui/setpane/SetViewController.h"
// The set list and the browser window of the pane's tests.
#include "../../tests/ui/setpane/SetPaneFakes.h"

#include "UiBenchMain.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMainWindow>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <string>
#include <unordered_map>
#include <vector>

using namespace varn;
using namespace varn::ui::setpane;
using fakes::FakeSet;
using fakes::FakeSetSource;
using fakes::RecordingPaneHost;

namespace {

// The pane's names of the set types (the engine's headers have their own).
using ui::setpane::kSetTypeArchive;
using ui::setpane::kSetTypeDrafts;
using ui::setpane::kSetTypeFolder;
using ui::setpane::kSetTypeInbox;
using ui::setpane::kSetTypeNZB;
using ui::setpane::kSetTypeSearch;
using ui::setpane::kSetTypeSent;
using ui::setpane::kSetTypeSubscription;

constexpr int kTopFolders = 25;
constexpr int kSubFolders = 4;
constexpr int kSetsPerFolder = 5;
constexpr int kSets = kTopFolders * kSubFolders * kSetsPerFolder;

// The tests' set list, with each set's count and the folders' badges and
// status summed over everything inside them.
class CountingSource final : public SetPaneSource {
public:
    FakeSet& add(std::int16_t type, std::string name, std::int32_t count, FakeSet* parent = nullptr)
    {
        FakeSet& set = fSets.add(type, std::move(name), parent);
        fCounts[&set] = count;
        if (type != kSetTypeFolder && count > 0)
            set.badge = std::to_string(count);
        return set;
    }

    bool hasSetList() const override { return fSets.hasSetList(); }
    int rootCount() const override { return fSets.rootCount(); }
    SetRef root(int index) const override { return fSets.root(index); }
    int childCount(SetRef folder) const override { return fSets.childCount(folder); }
    SetRef child(SetRef folder, int index) const override { return fSets.child(folder, index); }
    SetRef parentOf(SetRef set) const override { return fSets.parentOf(set); }
    SetRef setByID(std::int32_t id) const override { return fSets.setByID(id); }
    std::int32_t idOf(SetRef set) const override { return fSets.idOf(set); }
    std::int16_t typeOf(SetRef set) const override { return fSets.typeOf(set); }
    std::string nameBytes(SetRef set) const override { return fSets.nameBytes(set); }
    std::string badgeText(SetRef set) const override
    {
        if (fSets.typeOf(set) != kSetTypeFolder)
            return fSets.badgeText(set);
        const std::int64_t sum = summed(set);
        return sum > 0 ? std::to_string(sum) : std::string();
    }
    bool storedExpanded(SetRef folder) const override { return fSets.storedExpanded(folder); }
    void recordExpanded(SetRef folder, bool expanded) override { fSets.recordExpanded(folder, expanded); }
    bool childrenHaveStatus(SetRef folder) const override { return summed(folder) > 0; }
    bool takesPartInLatestAll(SetRef set) const override { return fSets.takesPartInLatestAll(set); }
    bool isComplete(SetRef set) const override { return fSets.isComplete(set); }
    bool isUpdating(SetRef set) const override { return fSets.isUpdating(set); }
    std::optional<TrackerSnapshot> trackerSnapshot(SetRef set) const override { return fSets.trackerSnapshot(set); }
    bool isDownloading(SetRef set) const override { return fSets.isDownloading(set); }
    void recalculateCounts(SetRef set) override { fSets.recalculateCounts(set); }
    void rename(SetRef set, const std::string& name) override { fSets.rename(set, name); }
    void updateBadge() override { fSets.updateBadge(); }
    void sortBySortID() override { fSets.sortBySortID(); }
    void commitChanges() override { fSets.commitChanges(); }

private:
    std::int64_t summed(SetRef folder) const
    {
        std::int64_t sum = 0;
        const int children = fSets.childCount(folder);
        for (int i = 0; i < children; ++i) {
            SetRef child = fSets.child(folder, i);
            if (fSets.typeOf(child) == kSetTypeFolder)
                sum += summed(child);
            else if (const auto found = fCounts.find(child); found != fCounts.end())
                sum += found->second;
        }
        return sum;
    }

    FakeSetSource fSets;
    std::unordered_map<SetRef, std::int32_t> fCounts;
};

// The n-th set of the list: its type, name and count.
FakeSet& AddSet(CountingSource& source, int n, FakeSet* parent)
{
    static constexpr std::int16_t kTypes[] = {kSetTypeSubscription, kSetTypeSubscription, kSetTypeArchive,
                                              kSetTypeSearch, kSetTypeNZB};
    const std::int16_t type = kTypes[n % 5];
    char name[96];
    std::snprintf(name, sizeof name, type == kSetTypeNZB ? "Holiday.Pictures.2026.Part%03d.nzb"
                                                         : "alt.binaries.pictures.set%03d",
                  n);
    const std::int32_t count = n % 7 == 0 ? 0 : 1 + (n * 7919) % 25000;
    FakeSet& set = source.add(type, name, count, parent);
    set.complete = type == kSetTypeNZB && n % 3 == 0;
    return set;
}

// The pane in a window 260 points wide: Inbox, then the 500 sets in folders
// or without.
struct PaneScene {
    explicit PaneScene(bool folders)
    {
        platform::UserDefaultsStore::Standard().SetObjectForKey(SetViewController::kThemeKey, 0);
        source.add(kSetTypeInbox, "Inbox", 12);
        int n = 0;
        for (int top = 0; top < kTopFolders; ++top) {
            FakeSet* outer = nullptr;
            if (folders) {
                outer = &source.add(kSetTypeFolder, "Folder " + std::to_string(top + 1), 0);
                outer->expanded = true;
            }
            for (int sub = 0; sub < kSubFolders; ++sub) {
                FakeSet* inner = nullptr;
                if (folders) {
                    inner = &source.add(kSetTypeFolder, "Sub-folder " + std::to_string(sub + 1), 0, outer);
                    inner->expanded = sub % 2 == 0;
                }
                for (int i = 0; i < kSetsPerFolder; ++i) {
                    FakeSet& set = AddSet(source, n++, inner);
                    // The last set of the first top folder's first closed
                    // sub-folder.
                    if (top == 0 && sub == 1 && i == kSetsPerFolder - 1)
                        probe = &set;
                }
            }
        }
        source.add(kSetTypeDrafts, "Drafts", 0);
        source.add(kSetTypeSent, "Sent", 0);
        controller = std::make_unique<SetViewController>(source, host);
        controller->loadView();
        window.setCentralWidget(controller->view());
        window.resize(260, 700);
        window.show();
        QCoreApplication::processEvents();
        // Something selected, as in a working window.
        controller->selectSet(source.root(0));
        QCoreApplication::processEvents();
    }

    SetTableView& table() { return *controller->tableView(); }
    // The outline drawn at once, then the event loop's pending work (the
    // scroll range, the drawing already done).
    void repaint()
    {
        table().viewport()->repaint();
        QCoreApplication::sendPostedEvents();
    }

    CountingSource source;
    FakeSet* probe = nullptr;
    RecordingPaneHost host;
    QMainWindow window;
    std::unique_ptr<SetViewController> controller;
};

void Report(benchmark::State& state, PaneScene& scene)
{
    state.counters["sets"] = kSets;
    state.counters["rows"] = scene.table().numberOfRows();
}

// A changed set list: the outline reloads (folders as stored) and redraws.
void BM_SetPaneReload(benchmark::State& state)
{
    PaneScene scene(state.range(0) != 0);
    for (auto _ : state) {
        scene.controller->dataChanged(false, false);
        scene.repaint();
    }
    Report(state, scene);
}
BENCHMARK(BM_SetPaneReload)->ArgName("folders")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// A redraw alone ("RedrawSetTable"): every visible row's cells again.
void BM_SetPaneRepaint(benchmark::State& state)
{
    PaneScene scene(state.range(0) != 0);
    for (auto _ : state) {
        scene.controller->refreshView();
        scene.repaint();
    }
    Report(state, scene);
}
BENCHMARK(BM_SetPaneRepaint)->ArgName("folders")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// A worker changed one set's count: the pane hears "SetNeedsRefresh" for it
// and passes it up the folders; the rows redraw.
void BM_SetPaneCountChange(benchmark::State& state)
{
    PaneScene scene(state.range(0) != 0);
    platform::UserInfo info;
    info[SetViewController::kSetPointerKey] = SetRef(scene.probe);
    for (auto _ : state) {
        platform::NotificationCenter::Default().Post(SetViewController::kSetNeedsRefresh, nullptr, info);
        // Only the rows marked for redrawing are drawn.
        QCoreApplication::sendPostedEvents();
    }
    Report(state, scene);
    state.counters["recounts"] = double(scene.probe->recalculations) / double(state.iterations());
}
BENCHMARK(BM_SetPaneCountChange)->ArgName("folders")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// ---- A set of 1,000,000 headers loading in the background ----

constexpr int kLargeHeaders = 1000000;
using BenchClock = std::chrono::steady_clock;

// The article list of the window, as far as showing rows goes: it holds
// the set open (taking over the load's count), reads the header count and
// puts that many rows in a flat table, whose visible rows it draws at once.
class FlatArticleList final : public varn::ui::browser::ArticleListController, public ui::kit::RowModel::DataSource {
public:
    explicit FlatArticleList(QWidget* parent) : fTable(parent), fListView(fTable)
    {
        fTable.rowModel().setDataSource(this);
        fTable.resize(600, 400);
        fTable.show();
    }
    ~FlatArticleList() override { fTable.rowModel().setDataSource(nullptr); }

    QVariant objectValue(int row, int, int role) const override
    {
        if (role != Qt::DisplayRole || fHeaders == nullptr || row >= fRows)
            return {};
        CArticleHeader* header = nullptr;
        if (!fHeaders->FetchItemAt(row + 1, header) || header == nullptr)
            return {};
        return QString::fromUtf8(header->GetSubject());
    }
    int numberOfRowsInTable() const override { return fRows; }

    CMessageSet* getMessageSet() override { return fSet; }
    void setMessageSet(CMessageSet* set, bool reload) override
    {
        if (set == fSet && !reload)
            return;
        fOpen.SetMessageSet(set);
        if (set != nullptr)
            set->TakeLoadHandOver();
        fSet = set;
        fHeaders = set != nullptr ? set->GetHeaderList() : nullptr;
        fRows = fHeaders != nullptr ? int(fHeaders->GetCount()) : 0;
        fTable.reloadData();
        fTable.viewport()->repaint();
        rowsShown = BenchClock::now();
    }
    bool hasSelection() override { return false; }
    CArticleHeaderList* getCurrentHeaders() override { return fHeaders; }
    void dataChanged(bool, bool) override {}
    void dataDeleted() override {}
    int getViewIndex() override { return 2; }
    void setViewIndex(int, bool) override {}
    varn::ui::browser::ListView* listView() override { return &fListView; }
    void saveSelections() override {}
    void restoreSelections() override {}
    void restoreStateSelection(std::int32_t) override {}
    bool autoSelected() override { return false; }
    CArticleHeader* firstSelectedHeader() override { return nullptr; }
    CArticleHeader* headerForRow(int) override { return nullptr; }
    int rowIndexForHeader(CArticleHeader*) override { return -1; }
    void saveHeaderState() override {}
    void groupSelections() override {}
    void contextMenuDismissed() override {}
    CArticleHeader* firstSelectedHeaderOnly() override { return nullptr; }
    CFileTreeEntry* firstSelectedEntry() override { return nullptr; }
    int rowIndexForEntry(CFileTreeEntry*) override { return -1; }
    int rowIndexForHeaderIfPresent(CArticleHeader*) override { return -1; }
    int rowIndexForHeaderOrCollapsedRoot(CArticleHeader*) override { return -1; }
    void restoreSelectionsWithExpansion() override {}
    void setExpansionState(int, int) override {}
    const void* rootItemForHeader(CArticleHeader*) override { return nullptr; }
    bool isItemExpanded(const void*) override { return false; }
    void expandItem(const void*) override {}
    bool firstSortDescriptor(std::int16_t&, bool&) override { return false; }
    bool showingOutgoing() override { return false; }
    bool showingDrafts() override { return false; }
    bool showingSent() override { return false; }
    void setViewIndexBeforeSetChange(int) override {}
    void fillArticleView() override {}

    BenchClock::time_point rowsShown{};

private:
    ui::kit::TableView fTable;
    varn::ui::browser::TableListView fListView;
    SMessageSetOpen fOpen{nullptr};
    CMessageSet* fSet = nullptr;
    CArticleHeaderList* fHeaders = nullptr;
    int fRows = 0;
};

// The program's set list in the scratch data folder, with a small set and
// the large one (made once).
struct LargeSetList {
    LargeSetList()
    {
        UserDataFolder(true);
        CMessageSetBase::Init(UserDataFileURL("MessageSetList"));
        small = MakeSet("alt.binaries.small");
        large = MakeSet("alt.binaries.large");
        SMessageSetOpen open(large);
        CArticleHeaderList* list = large->GetHeaderList();
        list->BeginAddingHeaders();
        for (int i = 0; i < kLargeHeaders; ++i) {
            const std::string subject = "Holiday pictures 2026 - \"IMG_" + std::to_string(i) + ".jpg\" yEnc (1/3)";
            const std::string id = "<part" + std::to_string(i) + "of3.x@news.example.com>";
            list->AddHeader(new (list) CArticleHeader(list, "Poster <poster@example.com>", subject.c_str(),
                                                      id.c_str(), 3, large->GetID(), i + 1, 10, 250000, 1000,
                                                      "news.example.com alt.binaries.large:1"),
                            "");
        }
        list->EndAddingHeaders();
        list->CommitChanges(true, true, false);
        large->SyncObjectCount();
    }
    ~LargeSetList()
    {
        NetworkManager::sharedNetworkManager().safeDestroyThreads();
        platform::MainThreadQueue::Shared().RunPending();
        CMessageSetBase::Close();
    }
    static CMessageSet* MakeSet(const char* name)
    {
        auto* set = new (gMessageSets) CMessageSet(gMessageSets);
        set->SetType(kSetTypeArchive);
        set->setValue(kPropSetName, 'cstr', name);
        gMessageSets->AddObject(set);
        return set;
    }
    static LargeSetList& shared()
    {
        static LargeSetList list;
        return list;
    }

    CMessageSet* small = nullptr;
    CMessageSet* large = nullptr;
};

// Turns the main thread's loop until done: each turn runs what is queued
// for the main thread and the window's events.  Answers the longest turn.
template <typename Done>
BenchClock::duration TurnMainLoopUntil(Done done)
{
    BenchClock::duration longest{};
    const auto end = BenchClock::now() + std::chrono::seconds(120);
    while (!done() && BenchClock::now() < end) {
        const auto start = BenchClock::now();
        platform::MainThreadQueue::Shared().RunPending();
        QCoreApplication::processEvents();
        longest = std::max(longest, BenchClock::now() - start);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return longest;
}

// Watches for the large set's update code 25 (registered before the
// window, so it hears the record first).
struct Code25Watch {
    explicit Code25Watch(std::int32_t setID)
    {
        token = platform::NotificationCenter::Default().AddObserver(
            kDoUIUpdateNotification, nullptr, [this, setID](const platform::Notification& note) {
                UIUpdate update;
                if (UThreadUIUpdate::GetUIUpdate(note, update) && update.setID == setID && update.codes[0] == 25)
                    arrived = BenchClock::now();
            });
    }
    ~Code25Watch() { platform::NotificationCenter::Default().RemoveObserver(token); }
    bool seen() const { return arrived != BenchClock::time_point{}; }

    platform::ObserverToken token;
    BenchClock::time_point arrived{};
};

double Seconds(BenchClock::duration duration) { return std::chrono::duration<double>(duration).count(); }

// The window as the program builds it, with the flat article list.
struct LoadingWindow {
    LoadingWindow() : sets(LargeSetList::shared()), watch(sets.large->GetID()), browser(model)
    {
        list = std::make_unique<FlatArticleList>(browser.listSplitView()->widget(0));
        varn::ui::browser::BrowserLists lists;
        lists.articles = list.get();
        browser.setLists(lists);
        pane = std::make_unique<BrowserSetPane>(browser);
        browser.registerForNotifications();
        browser.window()->show();
        pane->pane().selectSetID(sets.small->GetID());
        QCoreApplication::processEvents();
    }
    ~LoadingWindow()
    {
        pane.reset();
        browser.setLists({});
        list.reset();
    }

    // Selects the large set and turns the loop until its rows are shown:
    // the longest turn, and the time from code 25 to the rows.
    void load(BenchClock::duration& longest, BenchClock::duration& code25ToRows)
    {
        watch.arrived = {};
        const auto start = BenchClock::now();
        pane->pane().selectSetID(sets.large->GetID());
        selecting = BenchClock::now() - start;
        turning = TurnMainLoopUntil([this] { return pane->panes().loadingSet() == nullptr; });
        longest = std::max(selecting, turning);
        code25ToRows = list->rowsShown - watch.arrived;
        // Back to the small set: the large one is closed again, and what its
        // close left for the main thread is done before the next load.
        pane->pane().selectSetID(sets.small->GetID());
        TurnMainLoopUntil([this] { return !sets.large->IsOpen(); });
        const auto settled = BenchClock::now() + std::chrono::milliseconds(300);
        TurnMainLoopUntil([settled] { return BenchClock::now() > settled; });
    }

    LargeSetList& sets;
    // The last load's selection and longest turn after it.
    BenchClock::duration selecting{};
    BenchClock::duration turning{};
    Code25Watch watch;
    varn::ui::browser::EngineUpdateModel model;
    varn::ui::browser::BrowserController browser;
    std::unique_ptr<FlatArticleList> list;
    std::unique_ptr<BrowserSetPane> pane;
};

// The longest main-thread turn while the set loads in the window.
void BM_LargeSetWindowLongestStall(benchmark::State& state)
{
    LoadingWindow window;
    double code25 = 0, selecting = 0, turning = 0;
    for (auto _ : state) {
        BenchClock::duration longest{}, toRows{};
        window.load(longest, toRows);
        state.SetIterationTime(Seconds(longest));
        code25 += Seconds(toRows);
        selecting = std::max(selecting, Seconds(window.selecting));
        turning = std::max(turning, Seconds(window.turning));
    }
    state.counters["code25ToRows_ms"] = 1000 * code25 / double(state.iterations());
    // The largest of the runs: selecting the set, and a turn of the loop.
    state.counters["select_ms"] = 1000 * selecting;
    state.counters["turn_ms"] = 1000 * turning;
}
BENCHMARK(BM_LargeSetWindowLongestStall)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// The time from the load's code 25 to the rows shown.
void BM_LargeSetWindowCode25ToRows(benchmark::State& state)
{
    LoadingWindow window;
    for (auto _ : state) {
        BenchClock::duration longest{}, toRows{};
        window.load(longest, toRows);
        state.SetIterationTime(Seconds(toRows));
    }
}
BENCHMARK(BM_LargeSetWindowCode25ToRows)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// Baselines: the same set loaded in the background without a window.  The
// main thread only turns its loop; measured are the load (from its start
// to its code 25 on the main thread) and the longest turn meanwhile.
void LoadWithoutWindow(benchmark::State& state, bool longestTurn)
{
    LargeSetList& sets = LargeSetList::shared();
    Code25Watch watch(sets.large->GetID());
    for (auto _ : state) {
        watch.arrived = {};
        const auto start = BenchClock::now();
        sets.large->LoadInBackground();
        const auto turn = TurnMainLoopUntil([&] { return watch.seen(); });
        state.SetIterationTime(Seconds(longestTurn ? turn : watch.arrived - start));
        sets.large->TakeLoadHandOver();
    }
}
void BM_LargeSetLoadWithoutWindow(benchmark::State& state) { LoadWithoutWindow(state, false); }
BENCHMARK(BM_LargeSetLoadWithoutWindow)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
void BM_LargeSetLongestTurnWithoutWindow(benchmark::State& state) { LoadWithoutWindow(state, true); }
BENCHMARK(BM_LargeSetLongestTurnWithoutWindow)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    return varn::bench::RunWindowBenchmarks(argc, argv, {
        {"BM_SetPaneReload/folders:1", "BM_SetPaneReload/folders:0"},
        {"BM_SetPaneRepaint/folders:1", "BM_SetPaneRepaint/folders:0"},
        {"BM_SetPaneCountChange/folders:1", "BM_SetPaneCountChange/folders:0"},
        {"BM_LargeSetWindowLongestStall/iterations:3/manual_time",
         "BM_LargeSetLongestTurnWithoutWindow/iterations:3/manual_time"},
        {"BM_LargeSetWindowLongestStall/iterations:3/manual_time", "BM_LargeSetLoadWithoutWindow/iterations:3/manual_time"},
        {"BM_LargeSetWindowCode25ToRows/iterations:3/manual_time", "BM_LargeSetLoadWithoutWindow/iterations:3/manual_time"},
    });
}
