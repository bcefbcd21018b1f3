// The set pane's drops and the removal of finished NZB sets, with 500 sets
// in nested folders (BenchSetList.h), against a reload of the same pane in
// the same run.
//
// Measured:
// - validating a set drop: a set dragged over the row of another folder's
//   set (the proposal, the retargeting, the drop's place);
// - accepting it: the set moves to the other folder and back on the next
//   drop (each drop renumbers, reloads the outline and keeps the
//   selection);
// - "Clear Finished Downloads" (deleteFinishedNZBs): the 250 finished NZB
//   sets among the 500 go, the outline reloads and a row is selected (the
//   rest runs on the next turn of the loop, which is included); the list is
//   made anew outside the timing;
// - the baseline: the outline reloads after a changed set list and draws.
// The ratio of each measurement to the reload is printed after the run.
#include "ui/kit/DragTypes.h"
#include "ui/setpane/SetDeletion.h"
#include "ui/setpane/SetPaneDrops.h"
#include "ui/setpane/SetTableView.h"
#include "ui/setpane/SetViewController.h"

#include "BenchSetList.h"
#include "UiBenchMain.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QMainWindow>
#include <QMimeData>

#include <memory>

using namespace varn;
using namespace varn::ui::setpane;
using varn::bench::BenchSetList;

namespace {

// The pane in a window 260 points wide over the list, with the drops and
// the deletion over the same list.
struct SetCommandsScene : bench::BenchSetPaneWindow {
    explicit SetCommandsScene(bool openSubFolders) : BenchSetPaneWindow(openSubFolders)
    {
        show();
        drops = std::make_unique<SetPaneDrops>(*controller, list, host);
        deletion = std::make_unique<SetDeletion>(*controller, list, host);
        controller->selectSet(list.root(0));
        QCoreApplication::processEvents();
    }
    ~SetCommandsScene()
    {
        deletion.reset();
        drops.reset();
        controller.reset();
    }

    SetTableView& table() { return *controller->tableView(); }
    // A point in the upper quarter of the set's row (a drop before it).
    QPoint above(SetRef set)
    {
        const int row = table().rowForItem(set);
        return QPoint(40, table().rowViewportPosition(row) + table().rowHeight(row) / 4);
    }
    void repaint()
    {
        table().viewport()->repaint();
        QCoreApplication::sendPostedEvents();
    }

    std::unique_ptr<SetPaneDrops> drops;
    std::unique_ptr<SetDeletion> deletion;
};

// The second set of the first and of the second top folder's first
// sub-folder (both shown near the top of the outline).
SetRef FolderMember(BenchSetList& list, int topFolder)
{
    const SetRef top = list.root(1 + topFolder);
    return list.child(list.child(top, 0), 1);
}

void ReportRows(benchmark::State& state, SetCommandsScene& scene)
{
    state.counters["sets"] = bench::kBenchSets;
    state.counters["rows"] = scene.table().numberOfRows();
}

// Baseline: a changed set list reloads the outline (folders as stored),
// which then draws.
void BM_SetCommandsPaneReload(benchmark::State& state)
{
    SetCommandsScene scene(true);
    for (auto _ : state) {
        scene.controller->dataChanged(false, false);
        scene.repaint();
    }
    ReportRows(state, scene);
}
BENCHMARK(BM_SetCommandsPaneReload)->Unit(benchmark::kMicrosecond);

void BM_SetCommandsValidateSetDrop(benchmark::State& state)
{
    SetCommandsScene scene(true);
    const SetRef dragged = FolderMember(scene.list, 0);
    const SetRef target = FolderMember(scene.list, 1);
    std::unique_ptr<QMimeData> drag(scene.drops->mimeDataForRow(scene.table().rowForItem(dragged)));
    const QPoint point = scene.above(target);
    QObject* source = scene.table().viewport();
    for (auto _ : state) {
        auto drop = scene.drops->validateDrop(*drag, point, source);
        benchmark::DoNotOptimize(drop);
    }
    ReportRows(state, scene);
}
BENCHMARK(BM_SetCommandsValidateSetDrop)->Unit(benchmark::kMicrosecond);

// Each iteration one drop: into the other folder, then back.
void BM_SetCommandsAcceptSetDrop(benchmark::State& state)
{
    SetCommandsScene scene(true);
    const SetRef dragged = FolderMember(scene.list, 0);
    const SetRef places[] = {FolderMember(scene.list, 1), scene.list.child(scene.list.parentOf(dragged), 2)};
    int next = 0;
    for (auto _ : state) {
        std::unique_ptr<QMimeData> drag(scene.drops->mimeDataForRow(scene.table().rowForItem(dragged)));
        const bool accepted = scene.drops->acceptDrop(*drag, scene.above(places[next]), scene.table().viewport());
        if (!accepted)
            state.SkipWithError("the drop was refused");
        next = 1 - next;
        scene.repaint();
    }
    ReportRows(state, scene);
}
BENCHMARK(BM_SetCommandsAcceptSetDrop)->Unit(benchmark::kMicrosecond);

void BM_SetCommandsDeleteFinishedNZBs(benchmark::State& state)
{
    double removed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto scene = std::make_unique<SetCommandsScene>(true);
        const std::size_t before = scene->list.list().ordered().size();
        state.ResumeTiming();
        scene->deletion->deleteFinishedNZBs();
        // The selection and the announcements follow on the next turn.
        QCoreApplication::processEvents();
        scene->repaint();
        state.PauseTiming();
        removed = double(before - scene->list.list().ordered().size());
        scene.reset();
        state.ResumeTiming();
    }
    state.counters["removed"] = removed;
    state.counters["sets"] = bench::kBenchSets;
}
BENCHMARK(BM_SetCommandsDeleteFinishedNZBs)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    return varn::bench::RunWindowBenchmarks(argc, argv,
                                            {
                                                {"BM_SetCommandsValidateSetDrop", "BM_SetCommandsPaneReload"},
                                                {"BM_SetCommandsAcceptSetDrop", "BM_SetCommandsPaneReload"},
                                                {"BM_SetCommandsDeleteFinishedNZBs", "BM_SetCommandsPaneReload"},
                                            });
}
