// Grouping the generated overview lines of a binaries group into files and
// series on its own (1M lines; VARNHOLT_BENCH_LINES chooses the count):
// the real analyzer and file tree, with the consolidation after every
// batch of 10,000 headers, against the lean baseline's grouping pass in the
// same run: each batch placed at once (its subject analyses worked out
// ahead on a few threads, as the product places a run of headers), and
// the same one header at a time, in turns over a few rounds.  Prints each
// round's ratios and, from the fastest round of each, the time of the
// additions and of the consolidations, the CPU time of the grouping thread
// and of all threads, the series founded and kept, and the resident bytes
// per header.
#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "headers/CFileTree.h"
#include "headers/HeaderServices.h"

#include "BenchHeaderSupport.h"
#include "LeanBaseline.h"
#include "OverviewGenerator.h"

#include <benchmark/benchmark.h>

#include <algorithm>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <span>
#include <string>
#include <vector>
#include <sys/resource.h>

namespace {

using namespace varn;
using namespace varn::bench;

// The CPU time of this thread: steadier than the wall clock on a busy
// machine.
double GroupingThreadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// The CPU time of the whole process: with the analyses worked out on
// other threads, what the grouping costs the machine.
double GroupingProcessSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

struct GroupingRun {
    double adding = 0;
    double consolidating = 0;
    double threadCPU = 0;
    double processCPU = 0;
    double bytesPerHeader = 0;
    std::int32_t founded = 0;
    std::int32_t kept = 0;
    // The process's minor page faults while grouping (fresh memory touched).
    long faults = 0;
};

// Groups the lines into a new list's file tree, consolidating after every
// 10,000 headers and at the end: batched, each run of 10,000 placed at once
// (CFileTree::AddHeaders, its analyses worked out ahead on a few threads,
// the way the product places a run of headers), else one AddHeader per
// header.
GroupingRun GroupLines(const std::vector<std::string_view>& lines, bool batched)
{
    constexpr std::size_t kRun = 10000;
    GroupingRun run;
    BenchSet set;
    CArticleHeaderList list(&set, nullptr);
    auto* tree = dynamic_cast<CFileTree*>(list.GetFileTree());
    tree->InitializeHashTable();
    std::vector<CArticleHeader*> headers;
    headers.reserve(lines.size());
    for (std::string_view line : lines) {
        std::string_view f[9];
        if (SplitOverview(line, f, 9) < 8)
            continue;
        auto text = [](std::string_view v) { return std::string(v); };
        headers.push_back(new (&list) CArticleHeader(
            &list, text(f[2]).c_str(), text(f[1]).c_str(), text(f[4]).c_str(), 1, 1, LeanNumber<std::int64_t>(f[0]),
            LeanNumber<std::int32_t>(f[7]), LeanNumber<std::int32_t>(f[6]), MsgDateToDate(text(f[3]).c_str()), ""));
    }
    std::vector<CFileTreeEntry*> entries(kRun);

    const std::int64_t before = ResidentNow();
    const double threadCPU = GroupingThreadSeconds();
    const double processCPU = GroupingProcessSeconds();
    struct rusage usageBefore{};
    ::getrusage(RUSAGE_SELF, &usageBefore);
    for (std::size_t at = 0; at < headers.size(); at += kRun) {
        const std::size_t count = std::min(kRun, headers.size() - at);
        auto start = std::chrono::steady_clock::now();
        if (batched) {
            tree->AddHeaders(std::span<CArticleHeader* const>(headers.data() + at, count), entries);
            for (std::size_t i = 0; i < count; ++i)
                headers[at + i]->SetFileTreeEntry(entries[i]);
        } else {
            for (std::size_t i = at; i < at + count; ++i)
                headers[i]->SetFileTreeEntry(tree->AddHeader(headers[i]));
        }
        run.adding += SecondsSince(start);
        start = std::chrono::steady_clock::now();
        tree->Consolidate();
        run.consolidating += SecondsSince(start);
    }
    struct rusage usageAfter{};
    ::getrusage(RUSAGE_SELF, &usageAfter);
    run.faults = usageAfter.ru_minflt - usageBefore.ru_minflt;
    run.threadCPU = GroupingThreadSeconds() - threadCPU;
    run.processCPU = GroupingProcessSeconds() - processCPU;
    run.bytesPerHeader = double(ResidentNow() - before) / double(std::max<std::size_t>(headers.size(), 1));
    run.founded = tree->GetLastSeriesID();
    run.kept = tree->GetRootCount();
    list.StopCommitTimer();
    return run;
}

// How many rounds of baseline, placed at once and one at a time the
// grouping benchmark runs: 3, or VARNHOLT_BENCH_ROUNDS when set.
int GroupingRounds()
{
    if (const char* text = std::getenv("VARNHOLT_BENCH_ROUNDS"); text && *text) {
        const int value = std::atoi(text);
        if (value > 0)
            return value;
    }
    return 3;
}

void BM_GroupOverviewLines(benchmark::State& state)
{
    QuietHeaderServices services;
    HeaderServices* previousServices = SetHeaderServices(&services);
    const std::size_t n = BenchLineCount();
    OverviewGenerator generator;
    const OverviewCorpus corpus = generator.Generate(n);
    const std::vector<std::string_view> lines = corpus.Lines();
    const std::vector<LeanRecord> records = LeanParse(lines);
    const int rounds = GroupingRounds();

    for (auto _ : state) {
        // The baseline and both paths take turns, round after round, so
        // that a stretch of a slower machine falls on all three alike; each
        // is then judged by its fastest round (the same statistic on both
        // sides of every ratio) and each round's own ratios are printed too.
        double baseline = 0, baselineCPU = 0;
        GroupingRun batched, single;
        double batchedBytes = 0, singleBytes = 0;
        auto total = [](const GroupingRun& run) { return run.adding + run.consolidating; };
        for (int round = 0; round < rounds; ++round) {
            auto start = std::chrono::steady_clock::now();
            const double cpu = GroupingThreadSeconds();
            std::vector<std::int32_t> groupOf;
            benchmark::DoNotOptimize(LeanGroup(records, groupOf));
            const double lean = SecondsSince(start);
            const double leanCPU = GroupingThreadSeconds() - cpu;

            // The product's path first (its resident bytes are the ones
            // reported, from the first round, before freed memory is
            // reused), then the same lines one header at a time.
            const GroupingRun atOnce = GroupLines(lines, true);
            const GroupingRun oneByOne = GroupLines(lines, false);
            std::printf("  round %d: baseline %.3f s, placed at once %.3f s (ratio %.2f), one at a time %.3f s "
                        "(ratio %.2f)  faults %ld / %ld\n",
                        round + 1, lean, total(atOnce), lean > 0 ? total(atOnce) / lean : 0.0, total(oneByOne),
                        lean > 0 ? total(oneByOne) / lean : 0.0, atOnce.faults, oneByOne.faults);
            if (round == 0) {
                batchedBytes = atOnce.bytesPerHeader;
                singleBytes = oneByOne.bytesPerHeader;
            }
            if (round == 0 || lean < baseline)
                baseline = lean;
            if (round == 0 || leanCPU < baselineCPU)
                baselineCPU = leanCPU;
            if (round == 0 || total(atOnce) < total(batched))
                batched = atOnce;
            if (round == 0 || total(oneByOne) < total(single))
                single = oneByOne;
        }
        batched.bytesPerHeader = batchedBytes;
        single.bytesPerHeader = singleBytes;
        auto print = [&](const char* path, const GroupingRun& run) {
            const double real = total(run);
            std::printf("group %zu lines, %s (fastest of %d rounds): baseline %.3f s  real %.3f s (adding %.3f, "
                        "consolidating %.3f)  ratio %.2f  %.0f B/header  series founded %d, kept %d\n",
                        n, path, rounds, baseline, real, run.adding, run.consolidating,
                        baseline > 0 ? real / baseline : 0.0, run.bytesPerHeader, int(run.founded), int(run.kept));
            std::printf("  CPU time: baseline %.3f s  real: this thread %.3f s (ratio %.2f), all threads %.3f s "
                        "(ratio %.2f)\n",
                        baselineCPU, run.threadCPU, baselineCPU > 0 ? run.threadCPU / baselineCPU : 0.0,
                        run.processCPU, baselineCPU > 0 ? run.processCPU / baselineCPU : 0.0);
        };
        print("runs placed at once", batched);
        print("one header at a time", single);
        std::fflush(stdout);
        state.counters["ratio"] = baseline > 0 ? total(batched) / baseline : 0.0;
        state.counters["ratio one by one"] = baseline > 0 ? total(single) / baseline : 0.0;
        state.counters["bytes/header"] = batched.bytesPerHeader;
    }
    SetHeaderServices(previousServices);
}
BENCHMARK(BM_GroupOverviewLines)->Iterations(1)->Unit(benchmark::kSecond);

// One poster's long run of series whose names share most of their text
// (numbered episodes of one show, a new series each): the series search
// must not test every earlier series for every file.  Prints the time per
// file for 10,000 and for 40,000 series; a search that stays narrow keeps
// the two close.
void BM_OnePosterManySeries(benchmark::State& state)
{
    QuietHeaderServices services;
    HeaderServices* previousServices = SetHeaderServices(&services);
    for (auto _ : state) {
        double perFile[2] = {0, 0};
        const std::size_t counts[2] = {10000, 40000};
        for (int run = 0; run < 2; ++run) {
            BenchSet set;
            CArticleHeaderList list(&set, nullptr);
            auto* tree = dynamic_cast<CFileTree*>(list.GetFileTree());
            tree->InitializeHashTable();
            std::vector<CArticleHeader*> headers;
            for (std::size_t i = 0; i < counts[run]; ++i) {
                const std::string number = std::to_string(i);
                const std::string subject = "The Long Running Show Collection Episode " + number + " - \"lrsc" +
                                            number + ".part1.rar\" yEnc (1/20)";
                headers.push_back(new (&list) CArticleHeader(&list, "Prolific <many@example.com>", subject.c_str(),
                                                             ("<" + number + "@one.example>").c_str(), 1, 1,
                                                             std::int64_t(i + 1), 2000, 260000,
                                                             ProgramDate(2000000 + i * 60), ""));
            }
            const double cpu = GroupingThreadSeconds();
            for (CArticleHeader* header : headers)
                header->SetFileTreeEntry(tree->AddHeader(header));
            perFile[run] = (GroupingThreadSeconds() - cpu) / double(counts[run]);
            list.StopCommitTimer();
        }
        std::printf("one poster's series: %.2f us a file at 10,000 series, %.2f us at 40,000 (growth %.2f)\n",
                    perFile[0] * 1e6, perFile[1] * 1e6, perFile[0] > 0 ? perFile[1] / perFile[0] : 0.0);
        std::fflush(stdout);
        state.counters["growth"] = perFile[0] > 0 ? perFile[1] / perFile[0] : 0.0;
    }
    SetHeaderServices(previousServices);
}
BENCHMARK(BM_OnePosterManySeries)->Iterations(1)->Unit(benchmark::kSecond);

// One poster's many distinct names of the shape "Xx show N" with a file of
// its own each (random two-letter titles, episode and file numbers, as the
// sort benchmark lists them): most names share their first half with
// hundreds of others.  Prints the time per file at 20,000 and at 80,000
// headers; a search whose cost does not grow with the poster's series
// keeps the two close.
void BM_OnePosterManyNames(benchmark::State& state)
{
    QuietHeaderServices services;
    HeaderServices* previousServices = SetHeaderServices(&services);
    for (auto _ : state) {
        double perFile[2] = {0, 0};
        std::int32_t founded[2] = {0, 0};
        const std::size_t counts[2] = {20000, 80000};
        for (int run = 0; run < 2; ++run) {
            BenchSet set;
            CArticleHeaderList list(&set, nullptr);
            auto* tree = dynamic_cast<CFileTree*>(list.GetFileTree());
            tree->InitializeHashTable();
            std::mt19937 random(99);
            std::vector<CArticleHeader*> headers;
            char subject[160];
            for (std::size_t i = 0; i < counts[run]; ++i) {
                std::snprintf(subject, sizeof subject, "%c%c show %u - \"file%05u.part%02u.rar\" yEnc (1/50)",
                              char('A' + random() % 26), char('a' + random() % 26), unsigned(random() % 1000),
                              unsigned(random() % 100000), unsigned(i % 30));
                headers.push_back(new (&list) CArticleHeader(&list, "Poster <poster@example.com>", subject,
                                                             ("<" + std::to_string(i) + "@names.example>").c_str(), 1,
                                                             1, std::int64_t(i + 1), 6000,
                                                             std::int32_t(random() % 900000),
                                                             ProgramDate(700000000 + random() % 100000), ""));
            }
            const double cpu = GroupingThreadSeconds();
            for (CArticleHeader* header : headers)
                header->SetFileTreeEntry(tree->AddHeader(header));
            perFile[run] = (GroupingThreadSeconds() - cpu) / double(counts[run]);
            founded[run] = tree->GetLastSeriesID();
            list.StopCommitTimer();
        }
        std::printf("one poster's names: %.2f us a file at 20,000 headers (%d series), %.2f us at 80,000 (%d series)"
                    " (growth %.2f)\n",
                    perFile[0] * 1e6, int(founded[0]), perFile[1] * 1e6, int(founded[1]),
                    perFile[0] > 0 ? perFile[1] / perFile[0] : 0.0);
        std::fflush(stdout);
        state.counters["growth"] = perFile[0] > 0 ? perFile[1] / perFile[0] : 0.0;
    }
    SetHeaderServices(previousServices);
}
BENCHMARK(BM_OnePosterManyNames)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
