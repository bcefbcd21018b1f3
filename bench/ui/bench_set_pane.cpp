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
#include "platform/NotificationCenter.h"
#include "ui/setpane/SetTableView.h"
#include "ui/setpane/SetViewController.h"
// The set list and the browser window of the pane's tests.
#include "../../tests/ui/setpane/SetPaneFakes.h"

#include "UiBenchMain.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMainWindow>

#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

using namespace varn;
using namespace varn::ui::setpane;
using fakes::FakeSet;
using fakes::FakeSetSource;
using fakes::RecordingPaneHost;

namespace {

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

}  // namespace

int main(int argc, char** argv)
{
    return varn::bench::RunWindowBenchmarks(argc, argv, {
        {"BM_SetPaneReload/folders:1", "BM_SetPaneReload/folders:0"},
        {"BM_SetPaneRepaint/folders:1", "BM_SetPaneRepaint/folders:0"},
        {"BM_SetPaneCountChange/folders:1", "BM_SetPaneCountChange/folders:0"},
    });
}
