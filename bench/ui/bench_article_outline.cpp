// The article list over a million headers, in 20,000 threads (50 articles
// each) and in 200,000 threads (5 each), half of the threads stored open:
// a reload with the expansion restored from the model, a scroll and paint
// (the shading parity is one question per row, whatever the thread count),
// a selection restore of 20,000 separate rows, and type-select from the
// keys to the selected row.  Each against a plain QTableView over as many
// rows in the same run (model reset, scroll and paint, the same selection,
// its keyboard search).  Also the thread tree: layout and paint of a
// 5,000-article thread and of a 5,000-deep chain, against a plain
// QTableView of 5,000 rows painted.
//
// The list's data are the fakes of the list's tests.  Built with the
// interface libraries and run offscreen.
#include "platform/MainLoopTimer.h"
#include "ui/kit/MainLoop.h"
#include "ui/lists/ThreadTableView.h"
#include "ui/lists/ThreadTreeController.h"
#include "ui/lists/ThreadTreeView.h"
#include "../../tests/ui/lists/FakeArticleOutline.h"
#include "../../tests/ui/lists/ListsFakes.h"

#include "UiBenchMain.h"

#include <benchmark/benchmark.h>

#include <QAbstractTableModel>
#include <QApplication>
#include <QItemSelectionModel>
#include <QPainter>
#include <QScrollBar>
#include <QHeaderView>
#include <QKeyEvent>
#include <QTableView>

#include <cctype>
#include <chrono>
#include <map>
#include <memory>
#include <random>
#include <string>

using namespace varn;
using namespace varn::ui;
using listsfakes::FakeArticleOutline;
using listsfakes::FakeListController;

namespace {

// Times a threaded article list and a thread tree beside plain Qt tables, in pairs that main hands
// to the runner. List and table scenes are built by the first benchmark that asks for them and
// then shared, so the selection and scroll position one benchmark leaves are what the next one
// finds. The tree's scene is made anew for each run. Scenes are built ahead of the timing loops,
// so filling a million headers is not in the figures. Type-select needs timers to fire without
// waiting, which a clock moved by hand gives it.
constexpr int kHeaders = 1'000'000;

// The clock the benchmarks move by hand (the type-select timer).
std::chrono::steady_clock::time_point gBenchNow;

void AdvanceBenchClock(std::chrono::milliseconds span)
{
    // The clock must move before the timers are asked: FireDue looks for what is due at the new
    // time, so the other order would fire them one step late.
    gBenchNow += span;
    platform::MainLoopTimers::Shared().FireDue();
}

class ListController final : public FakeListController {
public:
    // Not owned. ListScene sets it before the view gets this controller, because
    // findMatchForString follows it without a check.
    FakeArticleOutline* outline = nullptr;
    int findMatchForString(const std::string& text) const override
    {
        // The first root whose subject begins with text (ignoring case), as
        // the list's controller answers from its sorted list.
        for (std::size_t i = 0; i < outline->roots.size(); ++i) {
            const std::string& subject = outline->roots[i]->subject;
            // The length test must come first: std::equal reads as many characters from subject as
            // text has. An empty text matches the first root, and "TOPIC1" finds "topic1" at index
            // 1, since "topic0" fails on its last letter.
            if (subject.size() >= text.size() &&
                std::equal(text.begin(), text.end(), subject.begin(),
                           [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
                return static_cast<int>(i);
        }
        // Reached only after every root has been compared, so a miss costs a full walk over the
        // threads.
        return -1;
    }
};

struct ListScene {
    FakeArticleOutline outline;
    ListController controller;
    ThreadTableView view;
    explicit ListScene(int threads)
    {
        // The root counts as one of the articles: 20,000 threads give 50 per thread, so 49 replies
        // at depth 1, and 200,000 give 5, so 4 replies. A thread count that does not divide
        // kHeaders would leave the list short of a million.
        const int perThread = kHeaders / threads;
        std::vector<int> depths(static_cast<std::size_t>(perThread - 1), 1);
        for (int t = 0; t < threads; ++t)
            outline.addThread("topic" + std::to_string(t), depths, t % 2 == 0);
        // The outline is already filled here, and the controller gets it before the view gets the
        // controller, so nothing the view asks for while it is set up meets a null outline or an
        // empty list.
        controller.outline = &outline;
        view.setController(&controller);
        view.setSource(&outline);
        view.setColumnIdentifiers({"State", "Content", "Thread", "Subject", "Author", "Date"});
        view.resize(900, 700);
        view.show();
        view.reloadData();
        view.setExpansionState(0, -1);
    }
};

// The scenes are made once and kept to the end of the program (their
// widgets cannot outlive the application, so they are never destroyed).
ListScene& Scene(int threads)
{
    static ListScene* scenes[2] = {nullptr, nullptr};
    // Two slots for the two thread counts in use. Every count other than 20,000 lands in the
    // second slot and would get whichever scene was built there first, so a third count needs a
    // slot of its own.
    ListScene*& scene = scenes[threads == 20'000 ? 0 : 1];
    if (!scene)
        scene = new ListScene(threads);
    return *scene;
}

// The baseline: a plain table of as many rows, each cell a short text.
class PlainModel final : public QAbstractTableModel {
public:
    int rows = 0;
    int rowCount(const QModelIndex& = QModelIndex()) const override { return rows; }
    int columnCount(const QModelIndex& = QModelIndex()) const override { return 6; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        // Qt asks for fonts, colours, alignment and more for each painted cell. An empty QVariant
        // leaves those at the view's defaults, so only the text costs anything.
        if (role != Qt::DisplayRole)
            return {};
        return QStringLiteral("subject %1").arg(index.row());
    }
    void reset(int count)
    {
        // The count may change only between these two calls: views drop their indexes and
        // selection on the reset and read rowCount again at its end. Resetting to the same count
        // still does all that work, which is what the reload baseline times.
        beginResetModel();
        rows = count;
        endResetModel();
    }
};

struct PlainScene {
    PlainModel model;
    QTableView view;
    explicit PlainScene(int rows)
    {
        model.rows = rows;
        view.setModel(&model);
        // With fixed sections of one height the header never measures row contents, which over a
        // million rows would swamp what the baseline is meant to show.
        view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        view.verticalHeader()->setDefaultSectionSize(18);
        view.resize(900, 700);
        view.show();
    }
};

PlainScene& Plain(int rows)
{
    static std::map<int, PlainScene*> scenes;
    // A reference into the map: a row count seen for the first time inserts a null pointer, which
    // the next lines fill in place. Scenes are kept per row count, so the 5,000-row table never
    // disturbs the million-row one.
    PlainScene*& scene = scenes[rows];
    if (!scene)
        scene = new PlainScene(rows);
    return *scene;
}

QImage& Canvas()
{
    // As large as both the list and the plain table, which are resized to 900 by 700, so each
    // paint covers a whole view and no image is allocated inside a timed loop.
    static QImage image(900, 700, QImage::Format_ARGB32_Premultiplied);
    return image;
}

void PaintWidget(QWidget& widget)
{
    QPainter painter(&Canvas());
    widget.render(&painter);
}

void BM_ArticleListReloadWithExpansion(benchmark::State& state)
{
    ListScene& scene = Scene(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        scene.view.reloadData();
        // The same reload and restore that ListScene's constructor ends with, so each round leaves
        // the list as it was built and the rounds are alike.
        scene.view.setExpansionState(0, -1);
        benchmark::DoNotOptimize(scene.view.numberOfRows());
    }
    state.counters["rows"] = scene.view.numberOfRows();
}
BENCHMARK(BM_ArticleListReloadWithExpansion)->ArgName("threads")->Arg(20'000)->Arg(200'000)->Unit(benchmark::kMillisecond);

void BM_PlainTableReload(benchmark::State& state)
{
    PlainScene& plain = Plain(static_cast<int>(state.range(0)));
    for (auto _ : state)
        plain.model.reset(static_cast<int>(state.range(0)));
}
BENCHMARK(BM_PlainTableReload)->ArgName("rows")->Arg(kHeaders)->Unit(benchmark::kMillisecond);

void BM_ArticleListScrollAndPaint(benchmark::State& state)
{
    ListScene& scene = Scene(static_cast<int>(state.range(0)));
    QScrollBar* bar = scene.view.verticalScrollBar();
    int step = 0;
    for (auto _ : state) {
        // Walks the bar in 97 steps and starts over: with a maximum of 9,700, step 1 goes to 100,
        // step 96 to 9,600 and step 97 back to 0. The product is taken in long long because a
        // maximum above 22,369,621 times 96 no longer fits an int.
        bar->setValue(static_cast<int>((static_cast<long long>(bar->maximum()) * (step++ % 97)) / 97));
        PaintWidget(scene.view);
    }
}
BENCHMARK(BM_ArticleListScrollAndPaint)->ArgName("threads")->Arg(20'000)->Arg(200'000)->Unit(benchmark::kMicrosecond);

void BM_PlainTableScrollAndPaint(benchmark::State& state)
{
    PlainScene& plain = Plain(static_cast<int>(state.range(0)));
    QScrollBar* bar = plain.view.verticalScrollBar();
    int step = 0;
    for (auto _ : state) {
        bar->setValue(static_cast<int>((static_cast<long long>(bar->maximum()) * (step++ % 97)) / 97));
        PaintWidget(plain.view);
    }
}
BENCHMARK(BM_PlainTableScrollAndPaint)->ArgName("rows")->Arg(kHeaders)->Unit(benchmark::kMicrosecond);

kit::IndexSet SpreadRows(int rows, int count)
{
    kit::IndexSet set;
    // A stride of at least 2 leaves a gap after each row, so neighbours never join into one range.
    // A million rows and 20,000 picks give a stride of 50 and a last row of 999,950. Callers need
    // at least twice as many rows as picks to stay inside the table.
    const int stride = std::max(rows / count, 2);
    for (int i = 0; i < count; ++i)
        set.add(i * stride);
    return set;
}

void BM_ArticleListSelectionRestore(benchmark::State& state)
{
    ListScene& scene = Scene(static_cast<int>(state.range(0)));
    const kit::IndexSet rows = SpreadRows(scene.view.numberOfRows(), 20'000);
    for (auto _ : state) {
        // Cleared first so that each round selects all the rows again instead of finding them
        // selected already.
        scene.view.deselectAll();
        scene.view.selectRowIndexes(rows, false);
        scene.view.scrollRowToVisible(rows.firstIndex());
    }
}
BENCHMARK(BM_ArticleListSelectionRestore)->ArgName("threads")->Arg(20'000)->Arg(200'000)->Unit(benchmark::kMillisecond);

void BM_PlainTableSelectionRestore(benchmark::State& state)
{
    PlainScene& plain = Plain(static_cast<int>(state.range(0)));
    const kit::IndexSet rows = SpreadRows(plain.model.rows, 20'000);
    for (auto _ : state) {
        // Built inside the loop on purpose of a like comparison: the list also starts from an
        // IndexSet. Each row becomes one range over columns 0 to 5, so the selection model gets
        // 20,000 separate ranges.
        QItemSelection selection;
        rows.forEach([&](int row) {
            selection.select(plain.model.index(row, 0), plain.model.index(row, 5));
        });
        plain.view.selectionModel()->clearSelection();
        plain.view.selectionModel()->select(selection, QItemSelectionModel::Select);
        plain.view.scrollTo(plain.model.index(rows.firstIndex(), 0));
    }
}
BENCHMARK(BM_PlainTableSelectionRestore)->ArgName("rows")->Arg(kHeaders)->Unit(benchmark::kMillisecond);

void BM_ArticleListTypeSelect(benchmark::State& state)
{
    ListScene& scene = Scene(static_cast<int>(state.range(0)));
    // The type-select timer runs on a clock this benchmark moves.
    gBenchNow = platform::MainLoopTimers::Shared().Now();
    // gBenchNow takes the timers' present time before it becomes their clock, so time does not
    // jump for timers already set. The lambda reads the global on each call, which lets
    // AdvanceBenchClock move it.
    platform::MainLoopTimers::Shared().SetClock([] { return gBenchNow; });
    // Near the end of the list, so the search walks almost all roots: 20,000 threads give
    // "topic19993", which only root 19,993 begins with. Each shorter prefix stops earlier,
    // "topic1" at root 1.
    const std::string target = "topic" + std::to_string(scene.outline.roots.size() - 7);
    for (auto _ : state) {
        for (char c : target) {
            if (!std::isalnum(static_cast<unsigned char>(c)))
                continue;
            // The key code is the same for all characters; the typed one is in the event's text.
            // sendEvent delivers at once, so the event can live on the stack.
            QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QString(QChar(c)));
            QCoreApplication::sendEvent(&scene.view, &key);
        }
        // No time passes between the keys of a round, as the clock stands still while they are
        // sent. These steps then fire what has come due before the next round types its first
        // letter.
        AdvanceBenchClock(std::chrono::milliseconds(1001));
        AdvanceBenchClock(std::chrono::milliseconds(2000));
    }
}
BENCHMARK(BM_ArticleListTypeSelect)->ArgName("threads")->Arg(20'000)->Arg(200'000)->Unit(benchmark::kMillisecond);

void BM_PlainTableKeyboardSearch(benchmark::State& state)
{
    PlainScene& plain = Plain(static_cast<int>(state.range(0)));
    const QString target = QStringLiteral("subject %1").arg(plain.model.rows - 7);
    for (auto _ : state) {
        // An empty string makes Qt begin a new search; without it the target could be appended to
        // the text of the round before and match nothing.
        plain.view.keyboardSearch(QString());
        plain.view.clearSelection();
        plain.view.keyboardSearch(target);
    }
}
BENCHMARK(BM_PlainTableKeyboardSearch)->ArgName("rows")->Arg(20'000)->Arg(200'000)->Unit(benchmark::kMillisecond);

// --- The thread tree.

const int kBenchSet = 1;

// Answers the tree controller without side effects, so no queue, reader or list work gets into the
// figures.
class TreeServices final : public ThreadTreeController::Services {
public:
    bool autoDownloadEnabled() const override { return true; }
    void toggleQueued(ThreadTreeEntries::Entry) override {}
    bool showInReader(ThreadTreeEntries::Entry) override { return true; }
    void selectInList(ThreadTreeEntries::Entry) override {}
};

struct TreeScene {
    listsfakes::FakeThread thread;
    TreeServices services;
    ThreadTreeController controller;
    ThreadTreeEntries::Entry current = nullptr;
    explicit TreeScene(bool chain)
    {
        using Node = listsfakes::FakeThread::Node;
        if (chain) {
            // 4,999 replies below the root make 5,000 nodes, as many as the branching tree and the
            // plain table's rows.
            current = thread.chain(thread.root(), 4999);
        } else {
            std::mt19937 random(51);
            std::vector<Node*> nodes{thread.root()};
            for (int i = 1; i < 5000; ++i) {
                // Mostly replies to recent articles, some to the root.
                const std::size_t span = std::min<std::size_t>(nodes.size(), 40);
                // One draw in eight replies to the root, the others to one of the newest 40 nodes.
                // Span shrinks with a short vector to keep the index in range: with 3 nodes it is
                // 3, giving indexes 2 to 0. The fixed seed grows the same tree in every run.
                Node* parent = random() % 8 == 0 ? nodes.front()
                                                 : nodes[nodes.size() - 1 - random() % span];
                nodes.push_back(thread.add(parent));
            }
            current = nodes[2500];
        }
        controller.setEntries(&thread);
        controller.setServices(&services);
        controller.setMessageSet(&kBenchSet);
        controller.scrollView()->resize(800, 600);
    }
};

void BM_ThreadTreeLayoutAndPaint(benchmark::State& state)
{
    TreeScene scene(state.range(0) == 1);
    QImage canvas(800, 600, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // Dropping the tree first makes setThread lay it out from nothing in each round; the
        // thread itself is the same every time.
        scene.controller.threadTreeView()->reset(true);
        scene.controller.setThread(scene.current);
        QPainter painter(&canvas);
        ThreadTreeView& view = *scene.controller.threadTreeView();
        const ThreadTreeNode* node = view.currentNode();
        // Paints an 800 by 600 window around the current node, with 100 pixels of margin above and
        // to the left. A node at (350, 40) gives (250, -60), clamped below to (250, 0); without a
        // current node the top left corner is painted.
        const QPoint origin = node ? node->frame.topLeft() - QPoint(100, 100) : QPoint();
        view.render(&painter, QPoint(), QRegion(QRect(QPoint(std::max(origin.x(), 0), std::max(origin.y(), 0)), QSize(800, 600))));
    }
    state.counters["nodes"] = static_cast<double>(scene.controller.threadTreeView()->nodes().size());
}
BENCHMARK(BM_ThreadTreeLayoutAndPaint)->ArgName("chain")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_PlainTablePaint5000(benchmark::State& state)
{
    PlainScene& plain = Plain(5000);
    for (auto _ : state) {
        plain.model.reset(5000);
        PaintWidget(plain.view);
    }
}
BENCHMARK(BM_PlainTablePaint5000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    // Each pair is a measured benchmark and its baseline, matched by full name including the
    // ArgName and value. A renamed benchmark or changed argument must be changed here too.
    // Type-select is paired by thread count, because its search walks roots and not rows.
    return varn::bench::RunWindowBenchmarks(
        argc, argv,
        {
            {"BM_ArticleListReloadWithExpansion/threads:20000", "BM_PlainTableReload/rows:1000000"},
            {"BM_ArticleListReloadWithExpansion/threads:200000", "BM_PlainTableReload/rows:1000000"},
            {"BM_ArticleListScrollAndPaint/threads:20000", "BM_PlainTableScrollAndPaint/rows:1000000"},
            {"BM_ArticleListScrollAndPaint/threads:200000", "BM_PlainTableScrollAndPaint/rows:1000000"},
            {"BM_ArticleListSelectionRestore/threads:20000", "BM_PlainTableSelectionRestore/rows:1000000"},
            {"BM_ArticleListSelectionRestore/threads:200000", "BM_PlainTableSelectionRestore/rows:1000000"},
            {"BM_ArticleListTypeSelect/threads:20000", "BM_PlainTableKeyboardSearch/rows:20000"},
            {"BM_ArticleListTypeSelect/threads:200000", "BM_PlainTableKeyboardSearch/rows:200000"},
            {"BM_ThreadTreeLayoutAndPaint/chain:0", "BM_PlainTablePaint5000"},
            {"BM_ThreadTreeLayoutAndPaint/chain:1", "BM_PlainTablePaint5000"},
        });
}
