// Speed of the list views of a large group: sorting a header list by a text
// and a number column (ascending and descending), building a search list and
// a restriction list, finding every header by index in a row-by-row walk,
// and fixing the queue order, for hundreds of thousands to a million
// headers.  BM_SortGrowth sorts the headers of generated overview lines by
// date, size and subject at 100k and at the full count (1M, or
// VARNHOLT_BENCH_LINES) against std::sort of the extracted keys of the lean
// baseline, and prints each ratio and how each grows with the count, with
// the caches warm from the previous run and emptied before each run, and
// how the processor time the sorts took grows (less disturbed by other
// programs on a busy machine than the wall-clock time).  The
// generated dates only rise: at both sizes the date sort finds its headers
// in order.
#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "headers/HeaderComparators.h"
#include "headers/HeaderMessageSet.h"
#include "foundation/ProgramDate.h"

#include "BenchHeaderSupport.h"
#include "LeanBaseline.h"
#include "OverviewGenerator.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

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

// Pushes the data of earlier runs out of the processor's caches: reads and
// writes a block larger than any last-level cache.
void EvictCaches()
{
    static std::vector<std::uint64_t> block(std::size_t(128) << 17);  // 128 MiB
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < block.size(); i += 8) {
        sum += block[i];
        block[i] = sum;
    }
    benchmark::DoNotOptimize(sum);
}

// The processor time of the process, in seconds: unlike the wall clock it
// does not count the time other programs had the processor, and it counts
// every thread a sort of a large list runs on.
double ProcessSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// The least of three runs of fn, in seconds; with cold, each run starts
// with the caches emptied (untimed).  cpu, when given, gets the least
// processor time of the runs.
template <typename Fn>
double BestOfThree(Fn fn, bool cold = false, double* cpu = nullptr)
{
    double best = 1e9;
    double bestCpu = 1e9;
    for (int run = 0; run < 3; ++run) {
        if (cold)
            EvictCaches();
        const double cpuStart = ProcessSeconds();
        const auto start = std::chrono::steady_clock::now();
        fn();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        bestCpu = std::min(bestCpu, ProcessSeconds() - cpuStart);
    }
    if (cpu)
        *cpu = bestCpu;
    return best;
}

// Headers made from the generated lines (not filed in a list: the sort is
// what is timed), sorted by SortHeaders as CArticleHeaderList::Sort does.
void BM_SortGrowth(benchmark::State& state)
{
    const std::size_t full = bench::BenchLineCount();
    const std::size_t small = std::min<std::size_t>(100000, full);
    bench::OverviewGenerator generator;
    const bench::OverviewCorpus corpus = generator.Generate(full);
    const std::vector<std::string_view> lines = corpus.Lines();
    const std::vector<bench::LeanRecord> records = bench::LeanParse(lines);
    BenchSet set;
    CArticleHeaderList list(&set, nullptr);
    std::vector<CArticleHeader*> headers;
    headers.reserve(records.size());
    std::string_view f[9];
    std::string fields[5];
    for (std::string_view line : lines) {
        if (bench::SplitOverview(line, f, 9) < 8)
            continue;
        for (int i = 0; i < 5; ++i)
            fields[i].assign(f[i]);
        headers.push_back(new (&list) CArticleHeader(
            &list, fields[2].c_str(), fields[1].c_str(), fields[4].c_str(), 1, 1,
            bench::LeanNumber<std::int64_t>(f[0]), bench::LeanNumber<std::int32_t>(f[7]),
            bench::LeanNumber<std::int32_t>(f[6]), MsgDateToDate(fields[3].c_str()), ""));
    }
    const std::pair<const char*, std::int16_t> keys[] = {{"date", 3}, {"size", 17}, {"subject", 0}};
    // Each size is timed twice: as the best of three runs back to back (the
    // 100k headers and keys then stay in the caches between runs, the 1M
    // ones cannot), and with the caches emptied before every run, so that
    // both sizes start from memory as a sort after other work does.
    for (auto _ : state) {
        for (int pass = 0; pass < 6; ++pass) {
            const bool cold = pass >= 3;
            const auto& [name, field] = keys[pass % 3];
            const char* mode = cold ? "cold" : "warm";
            LComparator* comparator = GetHeaderComparator(field);
            double real[2] = {};
            double baseline[2] = {};
            double realCpu[2] = {};
            double baselineCpu[2] = {};
            const std::size_t counts[2] = {small, headers.size()};
            for (int k = 0; k < 2; ++k) {
                const std::vector<bench::LeanRecord> part(records.begin(), records.begin() + std::ptrdiff_t(counts[k]));
                baseline[k] = BestOfThree([&] {
                    std::vector<std::uint32_t> order;
                    if (field == 3)
                        order = bench::LeanSort(part, [](const bench::LeanRecord& r) { return r.date; });
                    else if (field == 17)
                        order = bench::LeanSort(part, [](const bench::LeanRecord& r) { return r.bytes; });
                    else
                        order = bench::LeanSort(part, [](const bench::LeanRecord& r) { return r.subject; });
                    benchmark::DoNotOptimize(order.data());
                }, cold, &baselineCpu[k]);
                std::vector<CArticleHeader*> items;
                real[k] = BestOfThree([&] {
                    items.assign(headers.begin(), headers.begin() + std::ptrdiff_t(counts[k]));
                    SortHeaders(items.data(), items.size(), comparator, true);
                    benchmark::DoNotOptimize(items.data());
                }, cold, &realCpu[k]);
                std::printf("sort by %-8s %s %8zu headers   baseline %8.4f s   real %8.4f s   ratio %5.2f\n", name,
                            mode, counts[k], baseline[k], real[k], baseline[k] > 0 ? real[k] / baseline[k] : 0.0);
            }
            const double growth = real[0] > 0 ? real[1] / real[0] : 0.0;
            const double baselineGrowth = baseline[0] > 0 ? baseline[1] / baseline[0] : 0.0;
            std::printf("sort by %-8s %s growth %zu -> %zu: real %5.2fx   baseline %5.2fx\n", name, mode, counts[0],
                        counts[1], growth, baselineGrowth);
            const double cpuGrowth = realCpu[0] > 0 ? realCpu[1] / realCpu[0] : 0.0;
            const double baselineCpuGrowth = baselineCpu[0] > 0 ? baselineCpu[1] / baselineCpu[0] : 0.0;
            std::printf("sort by %-8s %s processor time growth %zu -> %zu: real %5.2fx   baseline %5.2fx\n", name,
                        mode, counts[0], counts[1], cpuGrowth, baselineCpuGrowth);
            std::fflush(stdout);
            const std::string counter = std::string(name) + (cold ? " cold" : "");
            state.counters[counter + " processor time growth"] = cpuGrowth;
            state.counters[counter + " ratio"] = baseline[1] > 0 ? real[1] / baseline[1] : 0.0;
            state.counters[counter + " growth"] = growth;
        }
    }
}

}  // namespace

BENCHMARK(BM_SortGrowth)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_SortBySubject)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortByDate)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortBySize)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchList)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RestrictionList)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IndexWalk)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FixSortIDs)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
