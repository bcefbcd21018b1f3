// The multi-part merge on its own: the segments of generated overview lines
// (1M lines; VARNHOLT_BENCH_LINES sets the count) joined into the headers of
// their files as the header download does it (GetPartInfo,
// FindByStrippedSubject, CreateParts and SetPart, the list with its real
// trees and its file), against the lean baseline's parse and merge of the
// same lines.  The two sides run alternately several times; each run prints
// both times and their ratio, and the end the median ratio, since on a busy
// machine single runs wander.  Processor time is printed beside: it wanders
// less when other programs share the processors.
#include "foundation/ProgramDate.h"
#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "headers/HeaderServices.h"
#include "subjects/PartInfo.h"

#include "BenchHeaderSupport.h"
#include "BenchOverviewHeaders.h"
#include "LeanBaseline.h"
#include "OverviewGenerator.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace varn;
using namespace varn::bench;

// The lines merged into a new list writing its file; answers the number of
// headers and sets seconds to the time the merge took (the list's closing
// left out, as in the scale benchmark).
[[gnu::noinline]] std::size_t MergeLines(const std::vector<std::string_view>& lines,
                                         const std::filesystem::path& file, double& seconds, double& cpu)
{
    const auto start = std::chrono::steady_clock::now();
    cpu = ProcessorSeconds();
    BenchSet set(file);
    CArticleHeaderList list(&set, nullptr);
    SHeadersListOpen open(&list);
    list.BeginAddingHeaders();
    PartInfo info;
    // One buffer for the fields of every line, as a reader of a stream of
    // lines keeps it.
    ReusedOverviewFields fields;
    for (std::string_view line : lines) {
        fields.Split(line);
        MergeOverviewLine(list, &set, fields, info);
    }
    list.EndAddingHeaders();
    seconds = SecondsSince(start);
    cpu = ProcessorSeconds() - cpu;
    const std::size_t count = std::size_t(list.GetCount());
    list.StopCommitTimer();
    return count;
}

void BM_PartMerge(benchmark::State& state)
{
    QuietHeaderServices services;
    HeaderServices* previousServices = SetHeaderServices(&services);
    const std::size_t n = BenchLineCount();
    OverviewGenerator generator;
    const OverviewCorpus corpus = generator.Generate(n);
    const std::vector<std::string_view> lines = corpus.Lines();
    const int runs = int(state.range(0));
    for (auto _ : state) {
        std::vector<double> ratios;
        std::vector<double> cpuRatios;
        for (int run = 0; run < runs; ++run) {
            double baselineCpu = ProcessorSeconds();
            auto start = std::chrono::steady_clock::now();
            {
                std::vector<LeanRecord> parsed = LeanParse(lines);
                std::vector<LeanFile> files = LeanMerge(parsed);
                benchmark::DoNotOptimize(files.data());
            }
            const double baseline = SecondsSince(start);
            baselineCpu = ProcessorSeconds() - baselineCpu;
            Scratch scratch;
            double real = 0;
            double cpu = 0;
            const std::size_t headers = MergeLines(lines, scratch.Path() / "merge.lst", real, cpu);
            ratios.push_back(real / baseline);
            cpuRatios.push_back(cpu / baselineCpu);
            std::printf("merge %zu lines into %zu headers   baseline %7.3f s   real %7.3f s   ratio %5.2f"
                        "   processor time ratio %5.2f\n",
                        n, headers, baseline, real, real / baseline, cpu / baselineCpu);
            std::fflush(stdout);
        }
        std::sort(ratios.begin(), ratios.end());
        std::sort(cpuRatios.begin(), cpuRatios.end());
        const double median = ratios[ratios.size() / 2];
        const double cpuMedian = cpuRatios[cpuRatios.size() / 2];
        std::printf("multi-part merge: median ratio %5.2f, processor time %5.2f, of %d runs\n", median, cpuMedian,
                    runs);
        state.counters["median ratio"] = median;
        state.counters["processor time ratio"] = cpuMedian;
    }
    SetHeaderServices(previousServices);
}

}  // namespace

BENCHMARK(BM_PartMerge)->Arg(5)->Iterations(1)->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
