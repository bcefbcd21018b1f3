// Ingest alone, as the scale benchmark's "ingest: parse + build + thread"
// stage measures it, repeated so that a busy machine shows in the spread:
// the overview fields parsed, the headers made and added to the list, threaded
// by their References in the real thread tree and their records written,
// with grouping into files and series left out; against LeanParse +
// LeanThread on the same lines, the two sides taking turns.  Each round
// prints both wall-clock and processor times, their ratios and the resident
// bytes per header; the last line gives a digest of the written file, so
// that a change to the write path can be checked for the same bytes.
// 1M lines by default; VARNHOLT_BENCH_LINES=5000000 for 5M,
// VARNHOLT_BENCH_ROUNDS for the number of rounds (3).
#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "headers/HeaderServices.h"
#include "headers/HeaderTrees.h"

#include "BenchHeaderSupport.h"
#include "BenchOverviewHeaders.h"
#include "LeanBaseline.h"
#include "OverviewGenerator.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace varn;
using namespace varn::bench;

// With perf record --control fifo:PATH, VARNHOLT_PERF_CONTROL=PATH has the
// profile cover the real side's ingest alone.
void IngestPerfControl(const char* command)
{
    if (const char* path = std::getenv("VARNHOLT_PERF_CONTROL")) {
        std::ofstream control(path);
        control << command << std::endl;
    }
}

// The processor time the calling thread has used, in seconds.
double ThreadSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// FNV-1a of a file's bytes.
std::uint64_t IngestFileDigest(const std::filesystem::path& path, std::size_t& size)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> chunk(1 << 20);
    std::uint64_t h = 1469598103934665603ULL;
    size = 0;
    while (in) {
        in.read(chunk.data(), std::streamsize(chunk.size()));
        const std::streamsize got = in.gcount();
        for (std::streamsize i = 0; i < got; ++i)
            h = (h ^ std::uint8_t(chunk[std::size_t(i)])) * 1099511628211ULL;
        size += std::size_t(got);
    }
    return h;
}

void BM_HeaderIngest(benchmark::State& state)
{
    QuietHeaderServices services;
    HeaderServices* previousServices = SetHeaderServices(&services);
    const std::size_t n = BenchLineCount();
    int rounds = 3;
    if (const char* text = std::getenv("VARNHOLT_BENCH_ROUNDS"))
        rounds = std::max(1, std::atoi(text));
    OverviewGenerator generator;
    const OverviewCorpus corpus = generator.Generate(n);
    const std::vector<std::string_view> lines = corpus.Lines();
    std::printf("%zu overview lines, %.0f MB\n", n, double(corpus.text.size()) / 1e6);

    for (auto _ : state) {
        Scratch scratch;
        double sumRatio = 0, sumCpuRatio = 0;
        std::uint64_t digest = 0;
        std::size_t fileSize = 0;
        for (int round = 0; round < rounds; ++round) {
            std::int64_t before = ResidentNow();
            double cpu = ProcessorSeconds();
            auto start = std::chrono::steady_clock::now();
            {
                std::vector<LeanRecord> parsed = LeanParse(lines);
                std::vector<std::int32_t> parents = LeanThread(parsed);
                benchmark::DoNotOptimize(parents.data());
            }
            const double baseline = SecondsSince(start);
            const double baselineCpu = ProcessorSeconds() - cpu;
            (void)before;

            NoGroupingTrees noGrouping;
            std::optional<ScopedHeaderContext> treesScope(std::in_place, HeaderContext{.trees = &noGrouping});
            const std::filesystem::path file = scratch.Path() / ("ingest" + std::to_string(round) + ".lst");
            // The ingesting thread's own processor time: its work is the
            // ingest's critical path (the records are written behind it),
            // and on a busy machine it varies less than the wall time.
            double real = 0, realCpu = 0, realThreadCpu = 0, bytes = 0;
            {
                BenchSet set(file);
                IngestPerfControl("enable");
                before = ResidentNow();
                cpu = ProcessorSeconds();
                const double threadCpu = ThreadSeconds();
                start = std::chrono::steady_clock::now();
                {
                    CArticleHeaderList list(&set, nullptr);
                    SHeadersListOpen open(&list);
                    IngestOverviewLines(list, lines);
                    real = SecondsSince(start);
                    realCpu = ProcessorSeconds() - cpu;
                    realThreadCpu = ThreadSeconds() - threadCpu;
                    IngestPerfControl("disable");
                    list.SetGroupState(0);
                    bytes = double(ResidentNow() - before) / double(n);
                    list.StopCommitTimer();
                }
            }
            treesScope.reset();
            digest = IngestFileDigest(file, fileSize);
            std::filesystem::remove(file);
            std::printf("round %d: baseline %.3f s (cpu %.3f)  real %.3f s (cpu %.3f, this thread %.3f)  ratio %.2f "
                        "(cpu %.2f, this thread %.2f)  %.0f B/header  digest %016llx\n",
                        round, baseline, baselineCpu, real, realCpu, realThreadCpu, real / baseline,
                        realCpu / baselineCpu, realThreadCpu / baselineCpu, bytes,
                        static_cast<unsigned long long>(digest));
            std::fflush(stdout);
            sumRatio += real / baseline;
            sumCpuRatio += realCpu / baselineCpu;
        }
        std::printf("mean ratio %.2f (cpu %.2f); file %zu bytes, digest %016llx\n", sumRatio / rounds,
                    sumCpuRatio / rounds, fileSize, static_cast<unsigned long long>(digest));
        state.counters["ratio"] = sumRatio / rounds;
        state.counters["cpu ratio"] = sumCpuRatio / rounds;
    }
    SetHeaderServices(previousServices);
}

} // namespace

BENCHMARK(BM_HeaderIngest)->Iterations(1)->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
