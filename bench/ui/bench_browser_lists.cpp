// The browser window's list state and its worker records.
//
// List state: record and restore (worker update 8, headers removed 10,
// selection deleted 11) on a table of 1,000,000 rows, with 100,000 rows
// selected in ranges and with 20,000 separate rows selected, each around a
// model reset; against the bare reload a list would do without the state:
// the model reset and a scroll to the old row.  A reload that puts the
// anchor row back at its height is measured the same way.
//
// Worker records: 50 threads post records with codes 7, 8, 34 and 35 as
// connections do; the main thread carries them out through the update
// executor.  Against as many empty closures posted through the main-thread
// queue by the same threads.  Throughput, and the latency of one record
// posted while the others stream, are reported for both, with the ratio.
//
// Needs the interface libraries: link with varnholt_ui and varnholt_ui_kit.
#include "foundation/UIUpdate.h"
#include "foundation/UThreadUIUpdate.h"
#include "platform/MainThreadQueue.h"
#include "platform/NotificationCenter.h"
#include "ui/browser/BrowserLists.h"
#include "ui/browser/BrowserModel.h"
#include "ui/browser/BrowserState.h"
#include "ui/browser/NullBrowserPanes.h"
#include "ui/browser/UpdateExecutor.h"
#include "ui/kit/TableView.h"

#include "BenchMillionRows.h"
#include "UiBenchMain.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QHeaderView>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace varn;
using namespace varn::ui;
using namespace varn::ui::browser;

namespace {

constexpr int kRows = varn::bench::kMillionRows;

// ---------------------------------------------------------------------------
// A files table of a million rows behind the list state.

using BenchHeader = varn::bench::MillionRowHeader;
using BenchFiles = varn::bench::MillionRowFiles;
using BenchModel = varn::bench::MillionRowModel;

using BenchHost = varn::bench::MillionRowStateHost<BenchFiles>;

// The host is made on the first call, which comes from a benchmark and so after main has built the
// QApplication its table needs. It is never deleted, so no widget is destroyed after the
// application is gone. The list benchmarks share it: selection, scroll position and row count
// carry over from one to the next.
BenchHost& Host()
{
    static BenchHost* host = [] {
        auto* made = new BenchHost;
        // The state is made current here, once. The operations in the benchmarks name no host, so
        // Host() must have run before the first of them is constructed.
        BrowserState::makeBrowserState(*made);
        return made;
    }();
    return *host;
}

// 0: 100,000 rows in 1,000 ranges of 100; 1: 20,000 separate rows.
kit::IndexSet BenchSelection(int kind)
{
    kit::IndexSet rows;
    // The ranges lie 897 rows apart and never merge; the last covers rows 996,503 to 996,602,
    // still inside the million. The separate rows end at 400 + 19,999 * 49 = 980,351, and with a
    // step of 49 no two are neighbours, so each is a range of its own.
    if (kind == 0)
        for (int range = 0; range < 1000; ++range)
            rows.addRange(500 + range * 997, 100);
    else
        for (int row = 0; row < 20000; ++row)
            rows.add(400 + row * 49);
    return rows;
}

// The first argument is the action code, the second the kind of selection. Selection and scroll
// position are set once, outside the timed loop, so each later iteration starts from what the
// restore before it left.
void BM_ListStateRecordRestore(benchmark::State& state)
{
    BenchHost& host = Host();
    kit::TableView& table = host.files.table();
    const int action = static_cast<int>(state.range(0));
    const kit::IndexSet selection = BenchSelection(static_cast<int>(state.range(1)));
    table.selectRowIndexes(selection, false);
    // Rows are 20 pixels high, so this puts row 500,000 at the top of the view.
    table.scrollPoint(QPoint(0, 20 * 500000));
    for (auto _ : state) {
        // The operation has to be constructed before the reload: it records the state while the
        // old selection and position are still there.
        BrowserState::Operation operation(action);
        // The count stays the same; the call is made for the model reset it brings.
        table.rowModel().setRowCount(kRows);  // the reload
        operation.restore();
    }
    state.SetLabel(state.range(1) == 0 ? "100000 rows in ranges" : "20000 separate rows");
}
// Three actions by two selections give six runs, named by their arguments, such as /8/0.
// Comparisons() spells out the same numbers as text, so a changed constant or argument order must
// be changed there too.
BENCHMARK(BM_ListStateRecordRestore)
    ->ArgsProduct({{kStateWorkerUpdate, kStateHeadersRemoved, kStateSelectionDeleted}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// What a list does without the state: the reset, the scroll to the old
// row.
void BM_BareReloadAndScroll(benchmark::State& state)
{
    BenchHost& host = Host();
    kit::TableView& table = host.files.table();
    table.selectRowIndexes(BenchSelection(static_cast<int>(state.range(0))), false);
    table.scrollPoint(QPoint(0, 20 * 500000));
    for (auto _ : state) {
        // The row is read before the reset, while the table still has its old scroll position.
        const int row = table.firstVisibleRow();
        table.rowModel().setRowCount(kRows);
        // The index is made anew after the reset, since a model reset invalidates the QModelIndex
        // values taken before it.
        table.scrollTo(table.model()->index(row, 0), QAbstractItemView::PositionAtTop);
    }
}
BENCHMARK(BM_BareReloadAndScroll)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A reload that puts the anchor row back at its height: 1,000 rows come
// and go above it on alternate reloads.
void BM_ReloadPuttingTheAnchorBack(benchmark::State& state)
{
    BenchHost& host = Host();
    BenchFiles& files = host.files;
    kit::TableView& table = files.table();
    // The table is shared, so the shift and the row count are set to a known start before the
    // anchor is selected.
    files.shift = 0;
    table.rowModel().setRowCount(kRows);
    // The anchor is ten rows below the top row, 500,000, so its top edge is 10 * 20 = 200 pixels
    // down the view. The check in the loop expects that height.
    table.selectRowIndexes(kit::IndexSet(500010), false);
    table.scrollPoint(QPoint(0, 20 * 500000));
    for (auto _ : state) {
        BrowserState::Operation operation(kStateViewChanged);
        // The shift changes between the recording and the reload: the operation must see the old
        // rows and the reload the new ones. The first pass goes to 1,001,000 rows with the anchor
        // expected at row 501,010, the second back to a million with it at 500,010.
        files.shift = files.shift == 0 ? 1000 : 0;
        table.rowModel().setRowCount(kRows + files.shift);
        operation.restore(false);
        const int row = 500010 + files.shift;
        // Both values are in the table's own coordinates, so their difference is the anchor's
        // height in the view, whatever the scroll position. The check runs inside the timed loop
        // and is part of the measured time.
        if (table.rectOfRow(row).top() - table.visibleRect().top() != 200)
            state.SkipWithError("the anchor row did not come back");
    }
    // Later benchmarks on the shared host expect the unshifted million rows.
    files.shift = 0;
    table.rowModel().setRowCount(kRows);
}
BENCHMARK(BM_ReloadPuttingTheAnchorBack)->Unit(benchmark::kMillisecond);

// Its baseline: the same reloads, scrolling to the row without the state.
void BM_BareReloadChangingRows(benchmark::State& state)
{
    BenchHost& host = Host();
    kit::TableView& table = host.files.table();
    // This shift is local: only the row count and the scroll target move, while the shift of the
    // files behind the table is left alone.
    int shift = 0;
    for (auto _ : state) {
        shift = shift == 0 ? 1000 : 0;
        table.rowModel().setRowCount(kRows + shift);
        table.scrollTo(table.model()->index(500010 + shift, 0), QAbstractItemView::PositionAtTop);
    }
    table.rowModel().setRowCount(kRows);
}
BENCHMARK(BM_BareReloadChangingRows)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// Worker records through the executor.

char gBenchHandles[3];

// One object serves as both the model and the panes, so the executor's own cost is measured with
// next to nothing behind it. The set, header and file set it hands out are addresses of single
// bytes in gBenchHandles: non-null and distinct, but with no object behind them, so they may be
// compared and passed on but never dereferenced.
class NullWorld final : public UpdateModel, public NullBrowserPanes {
public:
    bool hasSetList() override { return true; }
    // The ID is ignored, so the streamed records with set 5 and the latency probe with set 6 both
    // find a set.
    CMessageSet* findSet(std::int32_t) override { return reinterpret_cast<CMessageSet*>(&gBenchHandles[0]); }
    CMessageSet* outbox() override { return nullptr; }
    CMessageSet* sentBox() override { return nullptr; }
    SetKind kindOf(CMessageSet*) override { return SetKind::kNZB; }
    bool isLoaded(CMessageSet*) override { return true; }
    void openSet(CMessageSet*) override {}
    void closeSet(CMessageSet*) override {}
    CArticleHeader* findHeader(CMessageSet*, std::int32_t) override
    {
        return reinterpret_cast<CArticleHeader*>(&gBenchHandles[1]);
    }
    CFileSet* findFileSet(CMessageSet*, std::int32_t) override { return reinterpret_cast<CFileSet*>(&gBenchHandles[2]); }
    void updateView(CMessageSet*) override {}
    void updateViewNoCommit(CMessageSet*) override {}
    void updateViewForDeletions(CMessageSet*) override {}
    void refreshView(CMessageSet*) override {}
    void redrawCounts(CMessageSet*, bool, bool, bool, bool) override {}
    void updateColumnForArticle(CMessageSet*, CArticleHeader*, std::int32_t) override { ++work; }
    void updateColumnForFileSet(CMessageSet*, CFileSet*, std::int32_t) override {}
    void updateHeader(CMessageSet*, CArticleHeader*) override { ++work; }
    void updateFileSet(CMessageSet*, CFileSet*) override {}
    void syncObjectCount(CMessageSet*) override {}
    void recalculateCounts(CMessageSet*) override {}
    void startProgress(CMessageSet*) override {}
    void logFileAppended(CMessageSet*) override {}
    void decrementOpenCount(CMessageSet*) override {}
    void fileComplete(CMessageSet*, CArticleHeader*) override {}
    void openFile(CArticleHeader*) override {}
    std::string nzbFileOf(CArticleHeader*) override { return {}; }
    void removeDraftIfDone(CMessageSet*, CArticleHeader*) override {}
    void commitIfNecessary(CMessageSet*) override {}
    bool downloadArticleOnThread(CMessageSet*, SetKind, CArticleHeader*, int) override { return true; }
    void downloadFileSet(CMessageSet*, SetKind, CFileSet*) override {}
    void downloadSelf(CMessageSet*, SetKind) override {}
    void startRelentlessTimer(CMessageSet*, SetKind) override {}
    void setDownloadingNow(CMessageSet*, SetKind, bool) override {}
    void keepSetOpenForDownloads(CMessageSet*, SetKind, std::uint8_t) override {}
    void refreshSetRow(CMessageSet*) override {}
    void refreshSetColumn(CMessageSet*, std::int32_t) override {}
    void updateBadge(bool, bool) override {}
    void updateGlobalProgressTotals(std::uint8_t) override {}
    void redrawAllCounts() override {}
    void updateDownloads() override {}
    void connectionsAllStopped() override {}
    void initiateDownload() override {}
    void updateToolbars() override {}
    void updateNetworkProgress() override {}
    void stopAllConnections() override {}
    void pauseAllConnections() override {}
    void resumeAllConnections() override {}
    bool connectionRunning() override { return true; }
    bool errorSetExists() override { return false; }
    void logError(const std::string&, std::int32_t, std::int32_t) override {}
    void showErrors(int) override {}
    void threadShowError(std::int32_t) override {}


    std::atomic<long> work{0};
};

constexpr int kConnections = 50;
// 50 threads with 400 records each make 20,000 records per iteration.
constexpr int kRecordsPerConnection = 400;
// Each thread starts at its own place in this cycle, thread 0 with 7 and thread 1 with 8, so the
// codes mix at any moment. 400 records are 100 full rounds, which gives 5,000 records of each code
// per iteration.
constexpr std::int16_t kConnectionCodes[] = {7, 8, 34, 35};

// Runs the main loop until done() holds.
template <class Done>
void DrainUntil(Done done)
{
    // The condition is tested before the first wait and then only between calls, so a call that
    // satisfies it still finishes its work first. Call this on the thread that main registered as
    // the main thread.
    while (!done())
        platform::MainThreadQueue::Shared().WaitAndRunPending(std::chrono::milliseconds(1));
}

void BM_ExecutorRecordsFromConnections(benchmark::State& state)
{
    NullWorld world;
    UpdateExecutor executor(world, world);
    std::atomic<long> executed{0};
    // The observer captures the executor and the counter by reference, so it must be removed
    // before this function returns.
    const platform::ObserverToken token = platform::NotificationCenter::Default().AddObserver(
        kDoUIUpdateNotification, nullptr, [&](const platform::Notification& note) {
            UIUpdate update;
            if (UThreadUIUpdate::GetUIUpdate(note, update))
                executor.execute(update);
            // Every notification counts, even one that yields no record. The drain below ends only
            // when the count reaches the total, so it needs one notification for each record
            // posted.
            executed.fetch_add(1, std::memory_order_relaxed);
        });
    const long total = long(kConnections) * kRecordsPerConnection;
    for (auto _ : state) {
        executed = 0;
        std::vector<std::thread> connections;
        for (int c = 0; c < kConnections; ++c)
            connections.emplace_back([c] {
                for (int i = 0; i < kRecordsPerConnection; ++i) {
                    UIUpdate update;
                    // The record is initialised first, and then only the fields this benchmark
                    // needs are set.
                    UThreadUIUpdate::InitUIUpdateStruct(update);
                    update.setID = 5;
                    update.headerID = 1 + i;
                    update.column = 3;
                    update.value = 100;
                    update.codes[0] = kConnectionCodes[(c + i) % 4];
                    UThreadUIUpdate::DoUIUpdate(update, 0);
                }
            });
        // Draining comes before joining, so records are carried out while the threads still post.
        // Starting and joining the threads is timed here and in the empty-closure baseline alike.
        DrainUntil([&] { return executed.load(std::memory_order_relaxed) >= total; });
        for (std::thread& connection : connections)
            connection.join();
    }
    platform::NotificationCenter::Default().RemoveObserver(token);
    state.SetItemsProcessed(state.iterations() * total);
}
// Much of the work is on other threads, so wall time is measured. It also adds /real_time to the
// name, which Comparisons() must repeat.
BENCHMARK(BM_ExecutorRecordsFromConnections)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EmptyClosuresFromConnections(benchmark::State& state)
{
    std::atomic<long> executed{0};
    const long total = long(kConnections) * kRecordsPerConnection;
    for (auto _ : state) {
        executed = 0;
        std::vector<std::thread> connections;
        for (int c = 0; c < kConnections; ++c)
            connections.emplace_back([&executed] {
                // The queued closures refer to the local counter. Each iteration waits until all
                // 20,000 have run, so none is left in the queue when the function returns.
                for (int i = 0; i < kRecordsPerConnection; ++i)
                    platform::MainThreadQueue::Shared().Post(
                        [&executed] { executed.fetch_add(1, std::memory_order_relaxed); });
            });
        DrainUntil([&] { return executed.load(std::memory_order_relaxed) >= total; });
        for (std::thread& connection : connections)
            connection.join();
    }
    state.SetItemsProcessed(state.iterations() * total);
}
BENCHMARK(BM_EmptyClosuresFromConnections)->Unit(benchmark::kMillisecond)->UseRealTime();

// One record's latency, posted from a 51st thread while the 50 stream:
// the time from its post to its execution, median of the iterations.
void BM_OneRecordLatencyUnderLoad(benchmark::State& state)
{
    NullWorld world;
    UpdateExecutor executor(world, world);
    using Clock = std::chrono::steady_clock;
    std::atomic<bool> stop{false};
    std::atomic<Clock::rep> postedAt{0};
    std::atomic<bool> probeDone{false};
    const platform::ObserverToken token = platform::NotificationCenter::Default().AddObserver(
        kDoUIUpdateNotification, nullptr, [&](const platform::Notification& note) {
            UIUpdate update;
            if (!UThreadUIUpdate::GetUIUpdate(note, update))
                return;
            executor.execute(update);
            // Only the probe carries set 6. The flag is set after the executor returns, so the
            // latency includes carrying the record out.
            if (update.setID == 6)
                probeDone = true;
        });
    std::vector<std::thread> connections;
    for (int c = 0; c < kConnections; ++c)
        connections.emplace_back([c, &stop] {
            for (int i = 0; !stop.load(std::memory_order_relaxed); ++i) {
                UIUpdate update;
                UThreadUIUpdate::InitUIUpdateStruct(update);
                update.setID = 5;
                update.headerID = 1 + i;
                update.column = 3;
                update.codes[0] = kConnectionCodes[(c + i) % 4];
                UThreadUIUpdate::DoUIUpdate(update, 0);
                // The pause limits each thread to at most 5,000 records a second, 250,000 for all
                // fifty, so the probe meets a steady stream and not an ever-growing queue.
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
    for (auto _ : state) {
        probeDone = false;
        std::thread probe([&postedAt] {
            UIUpdate update;
            UThreadUIUpdate::InitUIUpdateStruct(update);
            update.setID = 6;
            update.codes[0] = 8;
            // The time is taken inside the probe thread, just before the post, so starting the
            // thread is not counted.
            postedAt = Clock::now().time_since_epoch().count();
            UThreadUIUpdate::DoUIUpdate(update, 0);
        });
        DrainUntil([&] { return probeDone.load(); });
        // The clock is read once the drain returns, so whatever the same queue call ran after the
        // probe is included.
        const auto latency = Clock::now().time_since_epoch().count() - postedAt.load();
        probe.join();
        state.SetIterationTime(std::chrono::duration<double>(Clock::duration(latency)).count());
    }
    // The order matters: stop and join the threads so that nothing new is posted, run what is
    // still queued while the executor and observer exist, and only then remove the observer.
    stop = true;
    for (std::thread& connection : connections)
        connection.join();
    platform::MainThreadQueue::Shared().RunPending();
    platform::NotificationCenter::Default().RemoveObserver(token);
}
// The time reported is the one set by hand in each iteration, so thread start and join stay out of
// it. The iteration count is fixed at 200 probes.
BENCHMARK(BM_OneRecordLatencyUnderLoad)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);

// Each comparison of this run: a measurement and its baseline.
bench::RatioPairs Comparisons()
{
    // The names must equal those the library gives the runs, arguments and suffixes included.
    // Action 8 with kind 1, for example, pairs BM_ListStateRecordRestore/8/1 with
    // BM_BareReloadAndScroll/1; the bare reload has no action, so three measurements share each of
    // its runs.
    bench::RatioPairs pairs;
    for (const char* action : {"8", "10", "11"})
        for (const char* kind : {"0", "1"})
            pairs.emplace_back(std::string("BM_ListStateRecordRestore/") + action + "/" + kind,
                               std::string("BM_BareReloadAndScroll/") + kind);
    pairs.emplace_back("BM_ReloadPuttingTheAnchorBack", "BM_BareReloadChangingRows");
    pairs.emplace_back("BM_ExecutorRecordsFromConnections/real_time", "BM_EmptyClosuresFromConnections/real_time");
    return pairs;
}

}  // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform when the application object is constructed, so this must come first.
    // Offscreen lets the tables lay out without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Registered before any benchmark runs, because the drains take place on this thread.
    platform::MainThreadQueue::SetMainThread();
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter(Comparisons());
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
