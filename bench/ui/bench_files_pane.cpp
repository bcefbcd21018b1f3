// The files pane with large NZB sets: 10,000 files in 2,000 collections
// and 100,000 files in 20,000 collections.  Measured: binding the set (the
// reload with every collection row's height in the collections view), a
// reload, scrolling a page with the drawing after it, restoring a
// selection of a thousand rows after a reload, one tick of the progress
// timer while downloads run with the redraw it causes, and the queue
// commands (Move to Top, Move to Bottom, a drop, each sort) from command to
// reloaded table, and one tick of the spinners while every collection on
// screen checks its PAR2 files (the tick repaints the spinners' squares;
// the whole-view repaint it replaces is measured beside it).  The baseline
// is a plain QTableView over a model of as many rows: its reset (with the
// same per-row heights for collections), scroll and redraw.
//
// The set is the fake of the pane's tests (files and collections in
// memory, sort IDs renumbered as the engine does), so the numbers are the
// pane's own costs.  Built with the interface libraries, run offscreen.
#include "ui/lists/files/FilesPaneCommands.h"
#include "ui/lists/files/HeaderViewController.h"
#include "../../tests/ui/lists/files/FilesPaneFakes.h"

#include "UiBenchMain.h"

#include <benchmark/benchmark.h>

#include <QAbstractTableModel>
#include <QApplication>
#include <QHeaderView>
#include <QMimeData>
#include <QScrollBar>
#include <QTableView>

#include <chrono>
#include <memory>

namespace varn::ui::filesfakes {
FakeFilesSource::~FakeFilesSource() = default;
}

using namespace varn;
using namespace varn::ui;
using namespace varn::ui::filesfakes;

namespace {

constexpr int kFilesPerCollection = 5;

struct FilesWorld {
    explicit FilesWorld(int files, int viewIndex)
    {
        Fill(set, files / kFilesPerCollection, kFilesPerCollection);
        for (std::size_t i = 0; i < set.collections.size(); ++i)
            set.collections[i].height = 50 + static_cast<int>(i % 4) * 14;
        // Eight files download.
        for (std::size_t i = 0; i < 8; ++i)
            set.files[i].state.status = 4;
        set.downloading = true;
        pane = std::make_unique<HeaderViewController>(source, host, defaults);
        commands = std::make_unique<FilesPaneCommands>(*pane, source, source);
        pane->resize(600, 800);
        pane->show();
        pane->setViewIndex(viewIndex, false);
        pane->setMessageSet(S(&set), true);
        QApplication::processEvents();
    }
    ~FilesWorld() { pane->setMessageSet(nullptr, false); }

    FakeSet set;
    FakeFilesSource source;
    RecordingHost host;
    MemoryDefaults defaults;
    std::unique_ptr<HeaderViewController> pane;
    std::unique_ptr<FilesPaneCommands> commands;
};

class PlainModel final : public QAbstractTableModel {
public:
    explicit PlainModel(int rows) : fRows(rows) {}
    int rowCount(const QModelIndex& = {}) const override { return fRows; }
    int columnCount(const QModelIndex& = {}) const override { return 3; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        return role == Qt::DisplayRole ? QVariant(index.row()) : QVariant();
    }
    void reset()
    {
        beginResetModel();
        endResetModel();
    }

private:
    int fRows;
};

struct PlainWorld {
    explicit PlainWorld(int rows) : model(rows)
    {
        table.setModel(&model);
        table.verticalHeader()->setDefaultSectionSize(50);
        table.resize(600, 800);
        table.show();
        QApplication::processEvents();
    }
    void reload(bool heights)
    {
        model.reset();
        if (heights)
            for (int row = 0; row < model.rowCount(); ++row)
                table.verticalHeader()->resizeSection(row, 50 + (row % 4) * 14);
    }
    PlainModel model;
    QTableView table;
};

int RowsOf(const benchmark::State& state, int viewIndex)
{
    const int files = static_cast<int>(state.range(0));
    return viewIndex == 1 ? files / kFilesPerCollection : files;
}

void BM_FilesBind(benchmark::State& state)
{
    const int view = static_cast<int>(state.range(1));
    FilesWorld world(static_cast<int>(state.range(0)), view);
    for (auto _ : state) {
        world.pane->setMessageSet(nullptr, false);
        world.pane->setMessageSet(S(&world.set), true);
    }
    world.pane->setIdle(true);
}
BENCHMARK(BM_FilesBind)->ArgNames({"files", "view"})->Args({10000, 0})->Args({10000, 1})->Args({100000, 0})->Args({100000, 1})->Unit(benchmark::kMillisecond);

void BM_FilesReload(benchmark::State& state)
{
    const int view = static_cast<int>(state.range(1));
    FilesWorld world(static_cast<int>(state.range(0)), view);
    for (auto _ : state)
        world.pane->reloadTable();
    world.pane->setIdle(true);
}
BENCHMARK(BM_FilesReload)->ArgNames({"files", "view"})->Args({10000, 0})->Args({10000, 1})->Args({100000, 0})->Args({100000, 1})->Unit(benchmark::kMillisecond);

void BM_PlainReload(benchmark::State& state)
{
    const int view = static_cast<int>(state.range(1));
    PlainWorld world(RowsOf(state, view));
    for (auto _ : state)
        world.reload(view == 1);
}
BENCHMARK(BM_PlainReload)->ArgNames({"files", "view"})->Args({10000, 0})->Args({10000, 1})->Args({100000, 0})->Args({100000, 1})->Unit(benchmark::kMillisecond);

void BM_FilesScrollPage(benchmark::State& state)
{
    FilesWorld world(static_cast<int>(state.range(0)), 0);
    QScrollBar* bar = world.pane->tableView().verticalScrollBar();
    int value = 0;
    for (auto _ : state) {
        value = (value + 800) % std::max(bar->maximum(), 1);
        bar->setValue(value);
        world.pane->tableView().viewport()->repaint();
    }
    world.pane->setIdle(true);
}
BENCHMARK(BM_FilesScrollPage)->ArgName("files")->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_PlainScrollPage(benchmark::State& state)
{
    PlainWorld world(static_cast<int>(state.range(0)));
    QScrollBar* bar = world.table.verticalScrollBar();
    int value = 0;
    for (auto _ : state) {
        value = (value + 800) % std::max(bar->maximum(), 1);
        bar->setValue(value);
        world.table.viewport()->repaint();
    }
}
BENCHMARK(BM_PlainScrollPage)->ArgName("files")->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_FilesRestoreSelection(benchmark::State& state)
{
    FilesWorld world(static_cast<int>(state.range(0)), 0);
    HeaderTableView& table = world.pane->tableView();
    table.selectRowIndexes(kit::IndexSet::inRange(100, 1000), false);
    world.pane->saveSelections();
    for (auto _ : state) {
        table.deselectAll();
        world.pane->restoreSelections();
    }
    world.pane->setIdle(true);
}
BENCHMARK(BM_FilesRestoreSelection)->ArgName("files")->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_FilesProgressTick(benchmark::State& state)
{
    FilesWorld world(static_cast<int>(state.range(0)), 0);
    for (auto _ : state) {
        world.pane->drawInterval();
        world.pane->tableView().viewport()->repaint();
    }
    world.pane->setIdle(true);
}
BENCHMARK(BM_FilesProgressTick)->ArgName("files")->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// The clock the spinner benchmarks move by hand.
std::chrono::steady_clock::time_point gFilesBenchNow;

// A screenful of collections, each checking its PAR2 files with its
// spinner turning.  whole: the tick repaints the whole view instead of the
// spinners' squares.
void FilesSpinnerTick(benchmark::State& state, bool whole)
{
    gFilesBenchNow = platform::MainLoopTimers::Shared().Now();
    platform::MainLoopTimers::Shared().SetClock([] { return gFilesBenchNow; });
    FilesWorld world(static_cast<int>(state.range(0)), 1);
    for (FakeCollection& collection : world.set.collections) {
        collection.height = 104;
        collection.facts.present = true;
        collection.facts.content = 1;
        collection.facts.status = 0;
        collection.facts.readState = 2;
        collection.facts.hasTracker = true;
        collection.facts.name = "holiday.part1.rar";
        collection.facts.total = 10;
        collection.facts.done = 4;
        collection.facts.hasPar2Files = true;
        collection.facts.par2LineShown = true;
        collection.facts.par2Running = true;
        collection.facts.par2StatusText = "par2: verifying files...";
    }
    world.pane->reloadTable();
    HeaderTableView& table = world.pane->tableView();
    table.viewport()->repaint();
    QApplication::processEvents();
    if (!table.spinnerTicking())
        state.SkipWithError("no spinner turns");
    for (auto _ : state) {
        gFilesBenchNow += std::chrono::milliseconds(50);
        platform::MainLoopTimers::Shared().FireDue();
        if (whole)
            table.viewport()->repaint();
        else
            QApplication::processEvents();
    }
    state.counters["spinners"] = static_cast<double>(table.spinnerRegion().rectCount());
    world.pane->setIdle(true);
}

void BM_FilesSpinnerTick(benchmark::State& state) { FilesSpinnerTick(state, false); }
BENCHMARK(BM_FilesSpinnerTick)->ArgName("files")->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_FilesSpinnerWholeView(benchmark::State& state) { FilesSpinnerTick(state, true); }
BENCHMARK(BM_FilesSpinnerWholeView)->ArgName("files")->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_PlainRepaint(benchmark::State& state)
{
    PlainWorld world(static_cast<int>(state.range(0)));
    for (auto _ : state)
        world.table.viewport()->repaint();
}
BENCHMARK(BM_PlainRepaint)->ArgName("files")->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// The queue commands on 100,000 files in 20,000 collections.  kind: 0
// Move to Top, 1 Move to Bottom, 2 a drop on top, 3 sort by state, 4 sort
// by name, 5 sort by queue position, 6 collections by queue position.
void BM_FilesQueueCommand(benchmark::State& state)
{
    const int kind = static_cast<int>(state.range(0));
    FilesWorld world(100000, kind == 6 ? 1 : 0);
    HeaderTableView& table = world.pane->tableView();
    for (auto _ : state) {
        table.selectRowIndexes(kit::IndexSet(table.numberOfRows() / 2), false);
        switch (kind) {
        case 0: world.commands->moveRow(true); break;
        case 1: world.commands->moveRow(false); break;
        case 2: {
            std::unique_ptr<QMimeData> data(world.commands->dragData(kit::IndexSet(table.numberOfRows() / 2),
                                                                    table.numberOfRows() / 2));
            world.commands->acceptDrop(*data, 0);
            break;
        }
        case 3: world.commands->sortBy(5, true); break;
        case 4: world.commands->sortBy(15, true); break;
        default: world.commands->sortBy(12, true); break;
        }
    }
    world.pane->setIdle(true);
}
BENCHMARK(BM_FilesQueueCommand)->ArgName("kind")->DenseRange(0, 6)->Unit(benchmark::kMillisecond);

void BM_FilesPlainReload100k(benchmark::State& state)
{
    FilesWorld world(100000, static_cast<int>(state.range(0)));
    for (auto _ : state)
        world.pane->reloadTable();
    world.pane->setIdle(true);
}
BENCHMARK(BM_FilesPlainReload100k)->ArgName("view")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    varn::bench::RatioPairs pairs;
    for (const char* size : {"10000", "100000"}) {
        for (const char* view : {"0", "1"}) {
            const std::string args = std::string("/files:") + size + "/view:" + view;
            pairs.push_back({"BM_FilesBind" + args, "BM_PlainReload" + args});
            pairs.push_back({"BM_FilesReload" + args, "BM_PlainReload" + args});
        }
        pairs.push_back({std::string("BM_FilesScrollPage/files:") + size, std::string("BM_PlainScrollPage/files:") + size});
        pairs.push_back({std::string("BM_FilesRestoreSelection/files:") + size, std::string("BM_PlainRepaint/files:") + size});
        pairs.push_back({std::string("BM_FilesProgressTick/files:") + size, std::string("BM_PlainRepaint/files:") + size});
        pairs.push_back({std::string("BM_FilesSpinnerTick/files:") + size, std::string("BM_PlainRepaint/files:") + size});
        pairs.push_back({std::string("BM_FilesSpinnerWholeView/files:") + size, std::string("BM_PlainRepaint/files:") + size});
    }
    for (int kind = 0; kind <= 6; ++kind)
        pairs.push_back({"BM_FilesQueueCommand/kind:" + std::to_string(kind),
                         std::string("BM_FilesPlainReload100k/view:") + (kind == 6 ? "1" : "0")});
    return varn::bench::RunWindowBenchmarks(argc, argv, pairs);
}
