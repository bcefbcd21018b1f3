// Speed of the article list window with a big group, headless
// (QT_QPA_PLATFORM=offscreen): marking and queueing scattered rows,
// filtering at each keystroke, and the longest stall of the main thread
// while headers arrive, sets switch and filters run.  Each figure is
// measured alternately with its plain baseline in the same run and
// printed with its ratio:
//   - marking / queueing 100,000 scattered rows against one plain reload
//     of the same list's outline;
//   - one filter pass per keystroke against filtering a plain table of the
//     same subjects and authors (a case-blind scan and a table model reset);
//   - the main-thread heartbeat: a 5 ms timer whose longest gap is the
//     stall.  Headers arrive as in a header download: a worker adds each
//     batch to the list and posts the download's update record, which
//     reaches the list through the main-thread queue and the update
//     executor, once with every update run at once and once paced as the
//     program paces them;
//   - a sort by thread after a batch arrived, placing the changed threads
//     against sorting every thread.
// VARNHOLT_BENCH_LINES chooses the header count (1,000,000 by default).
#include "foundation/ProgramDate.h"
#include "foundation/UThreadUIUpdate.h"
#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "headers/CThreadTree.h"
#include "headers/HeaderServices.h"
#include "platform/MainThreadQueue.h"
#include "platform/NotificationCenter.h"
#include "sets/SetViews.h"
#include "ui/browser/BrowserController.h"
#include "ui/browser/UpdateExecutor.h"
#include "ui/common/UserDefaultsExtensions.h"
#include "ui/kit/IndexSet.h"
#include "ui/kit/MainLoop.h"
#include "ui/lists/ArticleFilterTables.h"
#include "ui/lists/ArticleListSets.h"
#include "ui/lists/ThreadFilterController.h"
#include "ui/lists/ThreadTableView.h"
#include "ui/lists/ThreadViewController.h"

#include "../BenchHeaderSupport.h"
#include "../LeanBaseline.h"
#include "../OverviewGenerator.h"

#include <benchmark/benchmark.h>

#include <QAbstractTableModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <time.h>
#include <vector>

namespace {

using namespace varn;
using namespace varn::ui;
using bench::BenchSet;
using bench::QuietHeaderServices;
using bench::Scratch;
using bench::SecondsSince;

// Appends count generated overview lines (a binaries group's mix with some
// threaded discussion) to an open list, numbered from first.
void AddHeaders(CArticleHeaderList& list, const bench::OverviewCorpus& corpus, std::size_t from, std::size_t to)
{
    std::string buffer;
    std::string_view f[9];
    list.BeginAddingHeaders();
    for (std::size_t i = from; i < to && i < corpus.Count(); ++i) {
        buffer.assign(corpus.Line(i));
        const std::size_t fields = bench::SplitOverview(buffer, f, 9);
        if (fields < 8)
            continue;
        const char* field[9] = {};
        for (std::size_t k = 0; k < fields; ++k) {
            char* start = buffer.data() + (f[k].data() - buffer.data());
            start[f[k].size()] = '\0';
            field[k] = start;
        }
        auto* header = new (&list)
            CArticleHeader(&list, field[2], field[1], field[4], 1, 1, bench::LeanNumber<std::int64_t>(field[0]),
                           bench::LeanNumber<std::int32_t>(field[7]), bench::LeanNumber<std::int32_t>(field[6]),
                           MsgDateToDate(field[3]), fields > 8 ? field[8] : "");
        list.AddHeader(header, field[5]);
    }
    list.EndAddingHeaders();
}

// The sets the list reaches: each set token stands for one header list.
class BenchSets final : public ArticleListSets {
public:
    std::map<CMessageSet*, CArticleHeaderList*> lists;
    int setType(CMessageSet*) override { return 7; }
    bool isLoading(CMessageSet*) override { return false; }
    CArticleHeaderList* fullList(CMessageSet* set) override { return lists[set]; }
    std::unique_ptr<CArticleHeaderList> newFilesList(CMessageSet* set) override
    {
        std::unique_ptr<CArticleHeaderList> files = lists[set]->FindAllByFileStatus();
        if (files)
            files->SetFilesList(true);
        return files;
    }
    bool takeLoadHandOver(CMessageSet*) override { return false; }
    void recount(CMessageSet*) override {}
    void attachBrowser(CMessageSet*, bool) override {}
    void updateToolbar(CMessageSet*) override {}
    void commitChanges(CMessageSet*) override {}
    void holdOpen(CMessageSet*) override {}
    void tableState(CMessageSet*, HeaderTableState&) override {}
    void saveTableState(CMessageSet*) override {}
    bool hasDifferentNewsgroups(CMessageSet*) override { return false; }
    bool hasMultipleAccounts(CMessageSet*) override { return false; }
    bool showsThreadTree(CMessageSet*) override { return false; }
    int browserListHeight() override { return 400; }
    int activeConnections(CMessageSet*) override { return 0; }
    void queueChanged(CMessageSet*, bool) override {}
    void resetHeader(CArticleHeader*) override {}
    void afterReset(CMessageSet*) override {}
    void deleteHeader(CArticleHeaderList*, std::int64_t) override {}
    void afterDelete(CMessageSet*) override {}
    void afterGroup(CMessageSet*) override {}
};

class BenchKeeper final : public ListStateKeeper {
public:
    bool recordState(int) override { return false; }
    void setRestoreFocus(bool) override {}
    void restoreState() override {}
};

// A plain table: a model that only knows its row count.
class PlainModel final : public QAbstractTableModel {
public:
    void setRows(int rows)
    {
        beginResetModel();
        fRows = rows;
        endResetModel();
    }
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : fRows; }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : 3; }
    QVariant data(const QModelIndex&, int) const override { return {}; }

private:
    int fRows = 0;
};

bool ContainsBlind(const std::string& text, std::string_view needle)
{
    if (needle.empty())
        return true;
    const auto it = std::search(text.begin(), text.end(), needle.begin(), needle.end(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
    return it != text.end();
}

// One subscription of n generated headers in a scratch folder, shown in an
// article list window in the threads view.
struct World {
    QuietHeaderServices services;
    HeaderServices* previousServices = nullptr;
    Scratch scratch;
    std::unique_ptr<BenchSet> set;
    std::unique_ptr<CArticleHeaderList> list;
    std::unique_ptr<SHeadersListOpen> open;
    bench::OverviewCorpus corpus;
    BenchSets sets;
    MemoryUserDefaults defaults;
    BenchKeeper keeper;
    std::unique_ptr<ThreadViewController> controller;
    int token = 0;
    CMessageSet* setToken = reinterpret_cast<CMessageSet*>(&token);

    World(std::size_t n, std::size_t loaded)
    {
        previousServices = SetHeaderServices(&services);
        set = std::make_unique<BenchSet>(scratch.Path() / "list.lst");
        list = std::make_unique<CArticleHeaderList>(set.get(), nullptr);
        open = std::make_unique<SHeadersListOpen>(list.get());
        bench::OverviewGenerator generator;
        corpus = generator.Generate(n);
        AddHeaders(*list, corpus, 0, loaded);
        sets.lists[setToken] = list.get();
        defaults.setObjectForKey(ThreadViewController::kCollapseByDefaultKey, true);
        controller = std::make_unique<ThreadViewController>(sets, defaults, nullptr, &keeper);
        controller->view()->resize(1000, 700);
        controller->view()->show();
        controller->setViewIndexBeforeSetChange(0);
        controller->setMessageSet(setToken, true);
        QApplication::processEvents();
    }
    ~World()
    {
        controller.reset();
        list->StopCommitTimer();
        open.reset();
        list.reset();
        SetHeaderServices(previousServices);
    }
    ThreadTableView& table() { return controller->tableView(); }
};

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Times one call.
double Time(const std::function<void()>& call)
{
    const auto start = std::chrono::steady_clock::now();
    call();
    return SecondsSince(start);
}

// The processor time the calling thread has used.
double ThreadProcessorSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

constexpr int kRounds = 5;

// Marking, queueing and unqueueing 100,000 scattered rows (every k-th row
// of the outline), each against a plain reload of the list's outline.
void BM_MarkScatteredRows(benchmark::State& state)
{
    const std::size_t n = bench::BenchLineCount();
    for (auto _ : state) {
        World world(n, n);
        ThreadTableView& table = world.table();
        const int rows = table.numberOfRows();
        const int wanted = std::min(100000, rows);
        const int step = std::max(1, rows / std::max(wanted, 1));
        kit::IndexSet selection;
        for (int row = 0, taken = 0; row < rows && taken < wanted; row += step, ++taken)
            selection.add(row);
        std::printf("%zu headers, %d rows, %zu selected\n", n, rows, selection.count());
        struct Step {
            const char* name;
            std::function<void()> run;
        };
        ThreadViewController& list = *world.controller;
        const std::vector<Step> steps = {
            {"mark read", [&] { list.markSelections(0); }},
            {"mark unread", [&] { list.markSelections(1); }},
            {"queue", [&] { list.queueSelections(true); }},
            {"unqueue", [&] { list.queueSelections(false); }},
        };
        for (const Step& step : steps) {
            std::vector<double> plain, real;
            for (int round = 0; round < kRounds; ++round) {
                plain.push_back(Time([&] { table.reloadData(); }));
                table.selectRowIndexes(selection, false);
                real.push_back(Time(step.run));
                QApplication::processEvents();
            }
            const double p = Median(plain), r = Median(real);
            std::printf("%-14s 100k rows: plain reload %7.3f s   command %7.3f s   ratio %6.2f\n", step.name, p, r,
                        r / p);
            std::fflush(stdout);
            state.counters[std::string(step.name) + " ratio"] = r / p;
        }
    }
}

// Typing a search a letter at a time: one filter pass of the list per
// keystroke against filtering a plain table of the same rows.
void BM_FilterPerKeystroke(benchmark::State& state)
{
    const std::size_t n = bench::BenchLineCount();
    for (auto _ : state) {
        World world(n, n);
        std::vector<std::string> subjects, authors;
        for (ArrayIndexT i = 1; i <= world.list->GetCount(); ++i) {
            CArticleHeader* header = world.list->GetArticle(i);
            subjects.emplace_back(header->GetSubject() ? header->GetSubject() : "");
            authors.emplace_back(header->GetDisplayAuthor() ? header->GetDisplayAuthor() : "");
        }
        PlainModel model;
        QTableView plainTable;
        plainTable.setModel(&model);
        plainTable.resize(1000, 700);
        plainTable.show();
        model.setRows(int(subjects.size()));
        QApplication::processEvents();
        const std::string typed = "part";
        ThreadViewController& list = *world.controller;
        std::printf("%zu headers, typing \"%s\" then clearing it\n", n, typed.c_str());
        std::vector<double> plainAll, realAll;
        for (int round = 0; round < kRounds; ++round) {
            double plain = 0, real = 0;
            for (std::size_t length = 1; length <= typed.size() + 1; ++length) {
                // The last keystroke clears the field.
                const std::string text = length <= typed.size() ? typed.substr(0, length) : std::string();
                plain += Time([&] {
                    int matches = 0;
                    for (std::size_t i = 0; i < subjects.size(); ++i)
                        if (ContainsBlind(subjects[i], text) || ContainsBlind(authors[i], text))
                            ++matches;
                    model.setRows(matches);
                });
                real += Time([&] {
                    list.restrictDisplay(kRestrictAll, kSearchSubjectOrAuthor, QString::fromStdString(text), false);
                });
                QApplication::processEvents();
            }
            const double keys = double(typed.size() + 1);
            plainAll.push_back(plain / keys);
            realAll.push_back(real / keys);
        }
        const double p = Median(plainAll), r = Median(realAll);
        std::printf("filter per keystroke: plain table %7.3f s   list %7.3f s   ratio %6.2f\n", p, r, r / p);
        std::fflush(stdout);
        state.counters["filter ratio"] = r / p;
    }
}

// The model side of the update executor for the world's one set: a view
// update reaches the list the set shows, as the set's UpdateView does.
class BenchUpdateModel final : public browser::UpdateModel {
public:
    explicit BenchUpdateModel(World& world) : fWorld(world) {}
    int reloads = 0;
    // Reloads whose sort could place only the changed threads.
    int placedSorts = 0;
    double longest = 0;
    // The main thread's processor time in the longest update: on a busy
    // machine the wall time also holds the waits for a processor.
    double longestProcessor = 0;
    // The longest update after the first (the first used to read every
    // row of the list just shown).
    double longestLater = 0;

    bool hasSetList() override { return true; }
    CMessageSet* findSet(std::int32_t setID) override { return setID == 1 ? fWorld.setToken : nullptr; }
    CMessageSet* outbox() override { return nullptr; }
    CMessageSet* sentBox() override { return nullptr; }
    browser::SetKind kindOf(CMessageSet*) override { return browser::SetKind::kNews; }
    bool isLoaded(CMessageSet*) override { return true; }
    void openSet(CMessageSet*) override {}
    void closeSet(CMessageSet*) override {}
    CArticleHeader* findHeader(CMessageSet*, std::int32_t) override { return nullptr; }
    CFileSet* findFileSet(CMessageSet*, std::int32_t) override { return nullptr; }
    void updateView(CMessageSet*) override { reload(true); }
    void updateViewNoCommit(CMessageSet*) override { reload(false); }
    void updateViewForDeletions(CMessageSet*) override {}
    void refreshView(CMessageSet*) override {}
    void redrawCounts(CMessageSet*, bool, bool, bool, bool) override {}
    void updateColumnForArticle(CMessageSet*, CArticleHeader*, std::int32_t) override {}
    void updateColumnForFileSet(CMessageSet*, CFileSet*, std::int32_t) override {}
    void updateHeader(CMessageSet*, CArticleHeader*) override {}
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
    bool downloadArticleOnThread(CMessageSet*, browser::SetKind, CArticleHeader*, int) override { return true; }
    void downloadFileSet(CMessageSet*, browser::SetKind, CFileSet*) override {}
    void downloadSelf(CMessageSet*, browser::SetKind) override {}
    void startRelentlessTimer(CMessageSet*, browser::SetKind) override {}
    void setDownloadingNow(CMessageSet*, browser::SetKind, bool) override {}
    void keepSetOpenForDownloads(CMessageSet*, browser::SetKind, std::uint8_t) override {}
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

private:
    void reload(bool commit)
    {
        ++reloads;
        auto* tree = dynamic_cast<CThreadTree*>(fWorld.list->GetThreadTree());
        if (tree && tree->KeepsThreadOrder())
            ++placedSorts;
        const double processorBefore = ThreadProcessorSeconds();
        const double seconds = Time([&] { fWorld.controller->setListView().DataChanged(true, commit); });
        if (seconds > longest)
            longestProcessor = ThreadProcessorSeconds() - processorBefore;
        longest = std::max(longest, seconds);
        if (reloads > 1)
            longestLater = std::max(longestLater, seconds);
    }
    World& fWorld;
};

// The window side: the set is displayed, and the list's state (its
// selection) is kept around an update as the browser's state keeper does.
class BenchPanes final : public browser::BrowserPanes {
public:
    explicit BenchPanes(World& world) : fWorld(world) {}
    // The longest record and restore of the list's state.
    double longestRecord = 0;
    double longestRestore = 0;
    CMessageSet* displayedSet() override { return fWorld.setToken; }
    bool recordState(int, bool) override
    {
        longestRecord = std::max(longestRecord, Time([&] { fWorld.controller->saveSelections(); }));
        return true;
    }
    void initializeForRestore(bool) override {}
    void restoreState(bool) override
    {
        longestRestore = std::max(longestRestore, Time([&] { fWorld.controller->restoreSelections(); }));
    }
    void updateToolbarStatus() override {}
    void backgroundLoadComplete() override {}
    void refreshSetTable() override {}
    void establishProgress() override {}
    void startHeaderProgressTimer() override {}
    void showNoNewNews(bool) override {}
    void refreshThreadTreeEntry(CArticleHeader*) override {}
    void rebuildThreadTreeForSet(CMessageSet*) override {}
    bool errorsWindowVisible() override { return false; }
    void* applicationDelegate() override { return nullptr; }
    void newVersionAvailable(bool, bool) override {}
    void chooseBandwidth(int, bool) override {}
    void openNZBFile(const std::string&, std::int32_t, std::int32_t) override {}
    void groupTaskComplete(std::int32_t, bool, bool) override {}
    void saveBrowserState() override {}

private:
    World& fWorld;
};

// The longest gap of a 5 ms main-thread timer while something runs.
class Heartbeat {
public:
    Heartbeat()
    {
        fTimer.setInterval(5);
        QObject::connect(&fTimer, &QTimer::timeout, [this] {
            const double now = double(fClock.nsecsElapsed()) / 1e9;
            fLongest = std::max(fLongest, now - fLast);
            fLast = now;
        });
    }
    void start()
    {
        fLongest = 0;
        fClock.start();
        fLast = 0;
        fTimer.start();
    }
    // The longest gap, counting the time since the last beat.
    double stop()
    {
        fTimer.stop();
        return std::max(fLongest, double(fClock.nsecsElapsed()) / 1e9 - fLast);
    }

private:
    QTimer fTimer;
    QElapsedTimer fClock;
    double fLast = 0;
    double fLongest = 0;
};

// Runs the event loop until done answers true.
void SpinUntil(const std::function<bool()>& done)
{
    while (!done())
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The main thread's longest stall while headers arrive (a worker adds them
// in batches and asks the list to show them, as a header download does),
// while sets switch and while filters run.
void BM_MainThreadStall(benchmark::State& state)
{
    const std::size_t n = bench::BenchLineCount();
    for (auto _ : state) {
        Heartbeat beat;
        // Headers arriving: the last 10,000 of n come in batches of 1,000
        // while the list shows the rest; each batch posts the download's
        // record (the list with its state, the set's row, the badge).
        for (const bool paced : {false, true}) {
            const std::size_t arriving = std::min<std::size_t>(10000, n / 2);
            World world(n, n - arriving);
            BenchUpdateModel model(world);
            BenchPanes panes(world);
            browser::UpdateExecutor executor(model, panes,
                                             paced ? browser::BrowserController::ProgramPacing()
                                                   : browser::ViewUpdatePacing{});
            const auto observer = platform::NotificationCenter::Default().AddObserver(
                kDoUIUpdateNotification, nullptr, [&](const platform::Notification& note) {
                    UIUpdate update;
                    if (UThreadUIUpdate::GetUIUpdate(note, update))
                        executor.execute(update);
                });
            std::atomic<bool> finished{false};
            beat.start();
            std::thread worker([&] {
                for (std::size_t from = n - arriving; from < n; from += 1000) {
                    AddHeaders(*world.list, world.corpus, from, std::min(n, from + 1000));
                    world.list->ClearEmptyThreads();
                    UIUpdate update;
                    UThreadUIUpdate::InitUIUpdateStruct(update);
                    update.setID = 1;
                    update.codes[0] = 3;
                    update.codes[1] = 9;
                    update.codes[2] = 14;
                    update.keepClosed = 1;
                    UThreadUIUpdate::DoUIUpdate(update, 0);
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
                finished = true;
            });
            SpinUntil([&] {
                return finished && platform::MainThreadQueue::Shared().PendingCount() == 0 &&
                       !executor.viewUpdateWaiting(1);
            });
            worker.join();
            const double stall = beat.stop();
            platform::NotificationCenter::Default().RemoveObserver(observer);
            std::printf("stall while %zu headers arrive (of %zu), %s: %.3f s (%d list updates, %d placing the "
                        "changed threads, %d reading only their rows; longest update %.3f s (processor %.3f s), after the "
                        "first %.3f s; at most %.3f s keeping the selection and %.3f s restoring it)\n",
                        arriving, n, paced ? "paced updates" : "every update at once", stall, model.reloads,
                        model.placedSorts, world.table().changedThreadReloads(), model.longest, model.longestProcessor,
                        model.longestLater,
                        panes.longestRecord, panes.longestRestore);
            std::fflush(stdout);
        }
        {
            World world(n, n);
            // A second, small set to switch to and back.
            Scratch scratch;
            BenchSet smallSet(scratch.Path() / "small.lst");
            CArticleHeaderList small(&smallSet, nullptr);
            auto smallOpen = std::make_unique<SHeadersListOpen>(&small);
            AddHeaders(small, world.corpus, 0, 1000);
            int smallToken = 0;
            auto* smallSetToken = reinterpret_cast<CMessageSet*>(&smallToken);
            world.sets.lists[smallSetToken] = &small;
            beat.start();
            for (int round = 0; round < 3; ++round) {
                world.controller->setMessageSet(smallSetToken, true);
                QApplication::processEvents();
                world.controller->setMessageSet(world.setToken, true);
                QApplication::processEvents();
            }
            std::printf("stall while sets switch (%zu headers and 1,000): %.3f s\n", n, beat.stop());
            beat.start();
            for (const char* text : {"p", "pa", "par", "part", ""}) {
                world.controller->restrictDisplay(kRestrictAll, kSearchSubjectOrAuthor, QString::fromLatin1(text),
                                                  false);
                QApplication::processEvents();
            }
            std::printf("stall while a filter is typed (%zu headers): %.3f s\n", n, beat.stop());
            beat.start();
            ThreadTableView& table = world.table();
            for (int y = 0; y < 50; ++y) {
                table.verticalScrollBar()->setValue(table.verticalScrollBar()->maximum() * y / 50);
                table.viewport()->repaint();
                QApplication::processEvents();
            }
            std::printf("stall while the list scrolls (%zu headers): %.3f s\n", n, beat.stop());
            world.controller->clearMessageSet();
            small.StopCommitTimer();
            smallOpen.reset();
        }
        std::fflush(stdout);
    }
}

// Sorting the list by thread after a batch of 1,000 headers arrived:
// placing the changed and new threads against sorting every thread, batch
// by batch alternately.
void BM_SortAfterBatch(benchmark::State& state)
{
    const std::size_t n = bench::BenchLineCount();
    for (auto _ : state) {
        const std::size_t arriving = std::min<std::size_t>(10000, n / 2);
        World world(n, n - arriving);
        CArticleHeaderList& list = *world.list;
        auto* tree = dynamic_cast<CThreadTree*>(list.GetThreadTree());
        if (!tree)
            return;
        list.SortBy(kThreadSortDate, false);
        std::vector<double> placed, full;
        for (std::size_t from = n - arriving, round = 0; from < n; from += 1000, ++round) {
            AddHeaders(list, world.corpus, from, std::min(n, from + 1000));
            list.ClearEmptyThreads();
            if (round % 2 == 0)
                placed.push_back(Time([&] { list.SortBy(kThreadSortDate, false); }));
            else
                full.push_back(Time([&] { tree->SortAllByThread(&list[1], kThreadSortDate, list.GetCount()); }));
        }
        const double p = Median(placed), f = Median(full);
        std::printf("sort by thread after 1,000 headers arrived (%zu headers): all threads %7.3f s   placing the "
                    "changes %7.3f s   ratio %6.3f\n",
                    n, f, p, p / f);
        std::fflush(stdout);
        state.counters["placing / full"] = p / f;
    }
}

}  // namespace

BENCHMARK(BM_SortAfterBatch)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_MarkScatteredRows)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_FilterPerKeystroke)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_MainThreadStall)->Iterations(1)->Unit(benchmark::kSecond);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    varn::platform::MainThreadQueue::SetMainThread();
    varn::ui::kit::MainLoop::install();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
