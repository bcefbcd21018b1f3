// The article list's marking commands over a real header list of a million
// headers in 200,000 threads of 5: marking read and unread, queueing and
// unqueueing, and deleting, from command to redrawn list (the walk over
// the selection, the recount, the commit and the redraw around the
// changes), on 100,000 scattered selected rows of the flat list and on
// every collapsed thread of the threaded list (the whole million).  The
// baseline is a plain reload of the same list in the same run.
//
// The set's side is a stand-in that deletes nothing and counts nothing, so
// the numbers are the list's own costs.
#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "headers/HeaderServices.h"
#include "sets/SetViews.h"
#include "ui/common/UserDefaultsExtensions.h"
#include "ui/lists/ArticleListSets.h"
#include "ui/lists/ThreadFilterController.h"
#include "ui/lists/ThreadViewController.h"

#include "BenchArticleListScene.h"
#include "UiBenchMain.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>

using namespace varn;
using namespace varn::ui;

namespace {

using namespace varn::ui::listbench;

ListBenchScene& MarkingScene()
{
    static ListBenchScene* scene = new ListBenchScene(200'000);
    return *scene;
}

kit::IndexSet ScatteredRows(int rows, int count)
{
    std::mt19937 random(7);
    kit::IndexSet selection;
    for (int i = 0; i < count; ++i)
        selection.add(static_cast<int>(random() % static_cast<unsigned>(rows)));
    return selection;
}

// The rows a command acts on: 100,000 scattered rows of the flat list
// (view 2), or every collapsed thread of the threaded list (view 0).
ThreadViewController& MarkingRows(bool threads)
{
    ListBenchScene& scene = MarkingScene();
    ThreadViewController& controller = *scene.controller;
    controller.setViewIndex(threads ? 0 : 2, true);
    if (threads)
        controller.collapseAllGroups();
    ThreadTableView& table = controller.tableView();
    static const kit::IndexSet scattered = ScatteredRows(table.numberOfRows(), 100'000);
    if (threads)
        table.selectRowIndexes(kit::IndexSet::inRange(0, table.numberOfRows()), false);
    else
        table.selectRowIndexes(scattered, false);
    return controller;
}

void MarkingDone(ThreadViewController& controller)
{
    controller.tableView().deselectAll();
    controller.expandAllGroups();
    controller.setViewIndex(0, true);
}

// Read, then unread: each command changes the headers.
void BM_MarkReadUnread(benchmark::State& state)
{
    ThreadViewController& controller = MarkingRows(state.range(0) != 0);
    int turn = 0;
    for (auto _ : state) {
        controller.markSelections(turn++ % 2);
        controller.tableView().viewport()->repaint();
    }
    MarkingDone(controller);
}
BENCHMARK(BM_MarkReadUnread)->ArgName("threads")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Queue, then unqueue.
void BM_QueueUnqueue(benchmark::State& state)
{
    ThreadViewController& controller = MarkingRows(state.range(0) != 0);
    int turn = 0;
    for (auto _ : state) {
        if (turn++ % 2 == 0)
            controller.doMark(0);
        else
            controller.unMark(0);
        controller.tableView().viewport()->repaint();
    }
    MarkingDone(controller);
}
BENCHMARK(BM_QueueUnqueue)->ArgName("threads")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Deleting the selection (the stand-in set keeps its headers, so each
// round deletes the same rows again).
void BM_DeleteSelection(benchmark::State& state)
{
    ThreadViewController& controller = MarkingRows(state.range(0) != 0);
    const kit::IndexSet chosen = controller.tableView().selectedRowIndexes();
    for (auto _ : state) {
        controller.tableView().selectRowIndexes(chosen, false);
        controller.deleteSelectionsNC();
        controller.tableView().viewport()->repaint();
    }
    MarkingDone(controller);
}
BENCHMARK(BM_DeleteSelection)->ArgName("threads")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The baseline: the same list reloaded (flat, or threaded and collapsed).
void BM_PlainReload(benchmark::State& state)
{
    ThreadViewController& controller = MarkingRows(state.range(0) != 0);
    for (auto _ : state) {
        controller.dataChanged(false, false);
        controller.tableView().viewport()->repaint();
    }
    MarkingDone(controller);
}
BENCHMARK(BM_PlainReload)->ArgName("threads")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    varn::bench::RatioPairs pairs;
    for (const char* threads : {"0", "1"})
        for (const char* command : {"BM_MarkReadUnread", "BM_QueueUnqueue", "BM_DeleteSelection"})
            pairs.push_back({std::string(command) + "/threads:" + threads, std::string("BM_PlainReload/threads:") + threads});
    return varn::bench::RunWindowBenchmarks(argc, argv, pairs);
}
