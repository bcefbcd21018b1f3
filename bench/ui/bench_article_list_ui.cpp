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
//     stall.
// VARNHOLT_BENCH_LINES chooses the header count (1,000,000 by default).
#include "foundation/ProgramDate.h"
#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "headers/HeaderServices.h"
#include "sets/SetViews.h"
#include "ui/common/UserDefaultsExtensions.h"
#include "ui/kit/IndexSet.h"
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
        {
            // Headers arriving: the last 10,000 of n come in batches of
            // 1,000 while the list shows the rest.
            const std::size_t arriving = std::min<std::size_t>(10000, n / 2);
            World world(n, n - arriving);
            std::atomic<bool> finished{false};
            std::atomic<int> pending{0};
            double longestUpdate = 0;
            beat.start();
            std::thread worker([&] {
                for (std::size_t from = n - arriving; from < n; from += 1000) {
                    AddHeaders(*world.list, world.corpus, from, std::min(n, from + 1000));
                    ++pending;
                    QMetaObject::invokeMethod(
                        qApp,
                        [&] {
                            longestUpdate = std::max(longestUpdate, Time([&] { world.controller->dataChangedTS(); }));
                            --pending;
                        },
                        Qt::QueuedConnection);
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
                finished = true;
            });
            SpinUntil([&] { return finished && pending == 0; });
            worker.join();
            const double stall = beat.stop();
            std::printf("stall while %zu headers arrive (of %zu): %.3f s (longest list update %.3f s)\n", arriving,
                        n, stall, longestUpdate);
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

}  // namespace

BENCHMARK(BM_MarkScatteredRows)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_FilterPerKeystroke)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_MainThreadStall)->Iterations(1)->Unit(benchmark::kSecond);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
