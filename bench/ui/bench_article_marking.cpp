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

#include "../BenchHeaderSupport.h"
#include "UiBenchMain.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>

using namespace varn;
using namespace varn::ui;

namespace {

constexpr int kListHeaders = 1'000'000;

class ListBenchServices final : public HeaderServices {
public:
    bool GetBooleanPreference(std::int32_t) override { return false; }
    bool CollapseThreadsByDefault() override { return false; }
    bool PreferenceSwitch(std::int32_t) override { return false; }
};

// The set as the list asks it: the bench's header list, nothing else.
class ListBenchSets final : public ArticleListSets {
public:
    CArticleHeaderList* list = nullptr;
    int setType(CMessageSet*) override { return 7; }
    bool isLoading(CMessageSet*) override { return false; }
    CArticleHeaderList* fullList(CMessageSet*) override { return list; }
    std::unique_ptr<CArticleHeaderList> newFilesList(CMessageSet*) override { return nullptr; }
    bool takeLoadHandOver(CMessageSet*) override { return false; }
    void recount(CMessageSet*) override {}
    void attachBrowser(CMessageSet*, bool) override {}
    void updateToolbar(CMessageSet*) override {}
    void commitChanges(CMessageSet*) override {}
    void holdOpen(CMessageSet*) override {}
    void tableState(CMessageSet*, HeaderTableState&) override {}
    void saveTableState(CMessageSet*) override {}
    bool showsThreadTree(CMessageSet*) override { return false; }
    bool hasDifferentNewsgroups(CMessageSet*) override { return false; }
    bool hasMultipleAccounts(CMessageSet*) override { return false; }
    int browserListHeight() override { return 337; }
    int activeConnections(CMessageSet*) override { return 0; }
    void queueChanged(CMessageSet*, bool) override {}
    void resetHeader(CArticleHeader*) override {}
    void afterReset(CMessageSet*) override {}
    void deleteHeader(CArticleHeaderList*, std::int64_t) override {}
    void afterDelete(CMessageSet*) override {}
    void afterGroup(CMessageSet*) override {}
};

class ListBenchKeeper final : public ListStateKeeper {
public:
    bool recordState(int) override { return false; }
    void setRestoreFocus(bool) override {}
    void restoreState() override {}
};

// A million headers in threads of headers / threads articles, and the
// list over them (made once per thread count: widgets cannot outlive the
// application, so they are never destroyed).
struct ListBenchScene {
    explicit ListBenchScene(int threads)
        : set(scratch.Path() / "bench.lst"), list(std::make_unique<CArticleHeaderList>(&set, nullptr)),
          open(list.get())
    {
        const int perThread = kListHeaders / threads;
        list->BeginAddingHeaders();
        std::string subject, id, references;
        for (int i = 0; i < kListHeaders; ++i) {
            const int thread = i / perThread;
            const int place = i % perThread;
            subject = (place ? "Re: Thread " : "Thread ") + std::to_string(thread);
            id = "<" + std::to_string(thread) + "." + std::to_string(place) + "@bench>";
            references = place ? "<" + std::to_string(thread) + ".0@bench>" : std::string();
            auto* header = new (list.get()) CArticleHeader(list.get(), "Poster <poster@example.com>", subject.c_str(),
                                                           id.c_str(), 1, 1, i + 1, 10, 2000, 1000 + i, "");
            header->SetState(static_cast<HeaderReadState>(i % 3 == 0 ? 0 : 2));
            list->AddHeader(header, references.c_str());
        }
        list->EndAddingHeaders();
        sets.list = list.get();
        controller = new ThreadViewController(sets, defaults, nullptr, &keeper);
        controller->view()->resize(900, 700);
        controller->view()->show();
        controller->setViewIndexBeforeSetChange(0);
        controller->setMessageSet(boundSet(), true);
    }
    CMessageSet* boundSet() { return reinterpret_cast<CMessageSet*>(this); }

    ListBenchServices services;
    HeaderServices* previous = SetHeaderServices(&services);
    bench::Scratch scratch;
    bench::BenchSet set;
    std::unique_ptr<CArticleHeaderList> list;
    SHeadersListOpen open;
    ListBenchSets sets;
    MemoryUserDefaults defaults;
    ListBenchKeeper keeper;
    ThreadViewController* controller = nullptr;
};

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
