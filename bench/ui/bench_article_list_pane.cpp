// The article list's controller over a real header list of a million
// headers, in 20,000 threads (50 articles each) and in 200,000 threads (5
// each): binding the set until its rows show (sorted by date, threads
// grouped, expansion applied), a re-sort by another column, filtering as
// the user types (subject or author, subject, author) and restricting to
// unread threads, and saving a selection of 100,000 scattered rows then
// restoring it after a reload.  Each against a plain baseline in the same
// run: as many header pointers sorted by date with a QTableView model reset
// of as many rows and a screenful painted, a std::sort of as many header
// pointers by date, a linear scan of the subjects for the search text, and
// the same selection put into a plain QItemSelectionModel.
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

#include <QAbstractTableModel>
#include <QItemSelectionModel>
#include <QTableView>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace varn;
using namespace varn::ui;

namespace {

using namespace varn::ui::listbench;

ListBenchScene& ListScene(int threads)
{
    static ListBenchScene* scenes[2] = {nullptr, nullptr};
    ListBenchScene*& scene = scenes[threads == 20'000 ? 0 : 1];
    if (!scene)
        scene = new ListBenchScene(threads);
    return *scene;
}

void BM_ArticleListBind(benchmark::State& state)
{
    ListBenchScene& scene = ListScene(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        scene.controller->setMessageSet(scene.boundSet(), true);
        benchmark::DoNotOptimize(scene.controller->tableView().viewport()->grab());
    }
}
BENCHMARK(BM_ArticleListBind)->ArgName("threads")->Arg(20'000)->Arg(200'000)->Unit(benchmark::kMillisecond);

void BM_ArticleListResort(benchmark::State& state)
{
    ListBenchScene& scene = ListScene(static_cast<int>(state.range(0)));
    bool bySubject = false;
    for (auto _ : state) {
        bySubject = !bySubject;
        scene.controller->tableView().setSortDescriptors({{bySubject ? "Subject" : "Date", false}});
    }
}
BENCHMARK(BM_ArticleListResort)->ArgName("threads")->Arg(20'000)->Arg(200'000)->Unit(benchmark::kMillisecond);

// One keystroke: a search of tag 500-502 with one more letter, or the
// unread-thread restriction (601).
void BM_ArticleListFilterKeystroke(benchmark::State& state)
{
    ListBenchScene& scene = ListScene(static_cast<int>(state.range(0)));
    const SearchTag tag = state.range(1);
    const RestrictTag restriction = tag == 601 ? 601 : 600;
    const QString texts[2] = {QStringLiteral("Thread 1"), QStringLiteral("Thread 12")};
    int turn = 0;
    for (auto _ : state) {
        scene.controller->restrictDisplay(restriction, tag == 601 ? 500 : tag, texts[turn++ % 2], false);
        benchmark::DoNotOptimize(scene.controller->displayedArticleCount());
    }
    scene.controller->restrictDisplay(600, 500, std::nullopt, true);
}
BENCHMARK(BM_ArticleListFilterKeystroke)
    ->ArgNames({"threads", "tag"})
    ->ArgsProduct({{20'000, 200'000}, {500, 501, 502, 601}})
    ->Unit(benchmark::kMillisecond);

kit::IndexSet ScatteredRows(int rows, int count)
{
    // Drawn at random, added in ascending order (the set appends).
    std::mt19937 random(7);
    std::vector<int> drawn(static_cast<std::size_t>(count));
    for (int& row : drawn)
        row = static_cast<int>(random() % static_cast<unsigned>(rows));
    std::sort(drawn.begin(), drawn.end());
    kit::IndexSet selection;
    for (int row : drawn)
        selection.add(row);
    return selection;
}

void BM_ArticleListSelectionAcrossReload(benchmark::State& state)
{
    ListBenchScene& scene = ListScene(static_cast<int>(state.range(0)));
    scene.controller->setViewIndex(2, true);
    ThreadTableView& table = scene.controller->tableView();
    const kit::IndexSet rows = ScatteredRows(table.numberOfRows(), 100'000);
    for (auto _ : state) {
        table.selectRowIndexes(rows, false);
        scene.controller->saveSelections();
        scene.controller->dataChanged(false, false);
        scene.controller->restoreSelections();
        benchmark::DoNotOptimize(table.numberOfSelectedRows());
    }
    table.deselectAll();
    scene.controller->setViewIndex(0, true);
}
BENCHMARK(BM_ArticleListSelectionAcrossReload)->ArgName("threads")->Arg(20'000)->Arg(200'000)->Unit(benchmark::kMillisecond);

// ---- baselines ----------------------------------------------------------------------------------

class ListBenchPlainModel final : public QAbstractTableModel {
public:
    int rows = 0;
    int rowCount(const QModelIndex& = QModelIndex()) const override { return rows; }
    int columnCount(const QModelIndex& = QModelIndex()) const override { return 6; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        return role == Qt::DisplayRole ? QVariant(QStringLiteral("subject %1").arg(index.row())) : QVariant();
    }
    void reset(int count)
    {
        beginResetModel();
        rows = count;
        endResetModel();
    }
};

struct ListBenchPlain {
    ListBenchPlain()
    {
        view.setModel(&model);
        view.resize(900, 700);
        view.show();
        model.reset(kListHeaders);
    }
    ListBenchPlainModel model;
    QTableView view;
};

ListBenchPlain& PlainList()
{
    static auto* plain = new ListBenchPlain;
    return *plain;
}

// A plain list's binding: the headers sorted by date, the table's model
// reset to as many rows and a screenful painted.
void BM_PlainListReset(benchmark::State& state)
{
    ListBenchPlain& plain = PlainList();
    CArticleHeaderList& list = *ListScene(20'000).list;
    std::vector<CArticleHeader*> headers;
    headers.reserve(kListHeaders);
    for (ArrayIndexT i = 1; i <= list.GetCount(); ++i)
        headers.push_back(list.GetArticle(i));
    bool up = false;
    for (auto _ : state) {
        up = !up;
        std::stable_sort(headers.begin(), headers.end(), [up](const CArticleHeader* a, const CArticleHeader* b) {
            return up ? a->GetDate() < b->GetDate() : a->GetDate() > b->GetDate();
        });
        plain.model.reset(kListHeaders);
        benchmark::DoNotOptimize(plain.view.viewport()->grab());
    }
}
BENCHMARK(BM_PlainListReset)->Unit(benchmark::kMillisecond);

void BM_PlainSortByDate(benchmark::State& state)
{
    CArticleHeaderList& list = *ListScene(20'000).list;
    std::vector<CArticleHeader*> headers;
    headers.reserve(kListHeaders);
    for (ArrayIndexT i = 1; i <= list.GetCount(); ++i)
        headers.push_back(list.GetArticle(i));
    bool up = false;
    for (auto _ : state) {
        up = !up;
        std::stable_sort(headers.begin(), headers.end(), [up](const CArticleHeader* a, const CArticleHeader* b) {
            return up ? a->GetDate() < b->GetDate() : a->GetDate() > b->GetDate();
        });
    }
}
BENCHMARK(BM_PlainSortByDate)->Unit(benchmark::kMillisecond);

void BM_PlainSubjectScan(benchmark::State& state)
{
    CArticleHeaderList& list = *ListScene(20'000).list;
    const char* texts[2] = {"thread 1", "thread 12"};
    int turn = 0;
    for (auto _ : state) {
        const char* text = texts[turn++ % 2];
        std::vector<CArticleHeader*> found;
        for (ArrayIndexT i = 1; i <= list.GetCount(); ++i)
            if (CArticleHeader* header = list.GetArticle(i); ::strcasestr(header->GetSubject(), text))
                found.push_back(header);
        benchmark::DoNotOptimize(found.size());
    }
}
BENCHMARK(BM_PlainSubjectScan)->Unit(benchmark::kMillisecond);

void BM_PlainSelection(benchmark::State& state)
{
    ListBenchPlain& plain = PlainList();
    const kit::IndexSet rows = ScatteredRows(kListHeaders, 100'000);
    for (auto _ : state) {
        QItemSelection selection;
        for (const kit::IndexSet::Range& range : rows.ranges())
            selection.select(plain.model.index(range.first, 0), plain.model.index(range.end() - 1, 5));
        plain.view.selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
        plain.model.reset(kListHeaders);
        plain.view.selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    }
}
BENCHMARK(BM_PlainSelection)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    return varn::bench::RunWindowBenchmarks(
        argc, argv,
        {
            {"BM_ArticleListBind/threads:20000", "BM_PlainListReset"},
            {"BM_ArticleListBind/threads:200000", "BM_PlainListReset"},
            {"BM_ArticleListResort/threads:20000", "BM_PlainSortByDate"},
            {"BM_ArticleListResort/threads:200000", "BM_PlainSortByDate"},
            {"BM_ArticleListFilterKeystroke/threads:20000/tag:500", "BM_PlainSubjectScan"},
            {"BM_ArticleListFilterKeystroke/threads:20000/tag:501", "BM_PlainSubjectScan"},
            {"BM_ArticleListFilterKeystroke/threads:20000/tag:502", "BM_PlainSubjectScan"},
            {"BM_ArticleListFilterKeystroke/threads:20000/tag:601", "BM_PlainSubjectScan"},
            {"BM_ArticleListFilterKeystroke/threads:200000/tag:500", "BM_PlainSubjectScan"},
            {"BM_ArticleListFilterKeystroke/threads:200000/tag:601", "BM_PlainSubjectScan"},
            {"BM_ArticleListSelectionAcrossReload/threads:20000", "BM_PlainSelection"},
            {"BM_ArticleListSelectionAcrossReload/threads:200000", "BM_PlainSelection"},
        });
}
