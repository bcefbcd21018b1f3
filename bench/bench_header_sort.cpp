// Speed of the list views of a large group: sorting a header list by a text
// and a number column (ascending and descending), building a search list and
// a restriction list, finding every header by index in a row-by-row walk,
// and fixing the queue order, for hundreds of thousands to a million
// headers.
#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "headers/HeaderMessageSet.h"

#include "BenchHeaderSupport.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>

namespace {

using namespace varn;
using bench::BenchSet;
using bench::Scratch;

// A list of count headers with random subjects, dates, sizes and states.
struct Group {
    explicit Group(std::int64_t count) : set(scratch.Path() / "sort.lst"), list(&set, nullptr), open(&list)
    {
        std::mt19937 random(99);
        char subject[160];
        char messageID[64];
        list.BeginAddingHeaders();
        for (std::int64_t i = 0; i < count; ++i) {
            std::snprintf(subject, sizeof subject, "%c%c show %u - \"file%05u.part%02u.rar\" yEnc (1/50)",
                          char('A' + random() % 26), char('a' + random() % 26), unsigned(random() % 1000),
                          unsigned(random() % 100000), unsigned(i % 30));
            std::snprintf(messageID, sizeof messageID, "<s%lld.%u@news.example.com>", static_cast<long long>(i),
                          unsigned(random()));
            auto* header = new (&list) CArticleHeader(&list, "Poster <poster@example.com>", subject, messageID, 1, 1,
                                                      i + 1, 6000, std::int32_t(random() % 900000),
                                                      700000000 + std::uint32_t(random() % 100000), nullptr);
            list.AddHeader(header, "");
            header->SetState(std::int8_t(random() % 3));
            header->SetSortID(std::int32_t(random() % 1000));
        }
        list.EndAddingHeaders();
        list.SetGroupState(0);
    }
    ~Group() { list.StopCommitTimer(); }

    Scratch scratch;
    BenchSet set;
    CArticleHeaderList list;
    SHeadersListOpen open;
};

void BM_SortBy(benchmark::State& state, std::int16_t field)
{
    Group group(state.range(0));
    bool descending = false;
    for (auto _ : state) {
        group.list.SortBy(field, descending);
        descending = !descending;
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_SortBySubject(benchmark::State& state)
{
    BM_SortBy(state, 0);
}
void BM_SortByDate(benchmark::State& state)
{
    BM_SortBy(state, 3);
}
void BM_SortBySize(benchmark::State& state)
{
    BM_SortBy(state, 17);
}

void BM_SearchList(benchmark::State& state)
{
    Group group(state.range(0));
    for (auto _ : state) {
        auto child = group.list.FindAllBySearchValue(8817, "file0", false);
        benchmark::DoNotOptimize(child->GetCount());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_RestrictionList(benchmark::State& state)
{
    Group group(state.range(0));
    for (auto _ : state) {
        auto child = group.list.FindAllByTagValue(9704, 0, 8817, "part1", false);
        benchmark::DoNotOptimize(child->GetCount());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// A view asking a child list for the index of each of its rows in turn.
void BM_IndexWalk(benchmark::State& state)
{
    Group group(state.range(0));
    auto child = group.list.FindAllByTagValue(9704, 2, 0, "", false);
    for (auto _ : state) {
        std::int64_t sum = 0;
        for (ArrayIndexT i = 1; i <= child->GetCount(); ++i)
            sum += child->GetIndexOf(child->GetArticle(i));
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * child->GetCount());
}

void BM_FixSortIDs(benchmark::State& state)
{
    Group group(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        std::mt19937 random(5);
        for (ArrayIndexT i = 1; i <= group.list.GetCount(); ++i)
            group.list.GetArticle(i)->SetSortID(std::int32_t(random() % 1000));
        state.ResumeTiming();
        group.list.FixSortIDs();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(BM_SortBySubject)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortByDate)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortBySize)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchList)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RestrictionList)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IndexWalk)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FixSortIDs)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
