// Speed of a large header file: appending the headers of a big header
// download, opening (reading) the file, patching changed records in place and
// compacting the whole file, for groups of hundreds of thousands to millions
// of headers.  BM_HeaderFileScale measures loading and compaction against a
// plain read and a plain write + fsync of the same bytes in the same run.
#include "foundation/ProgramDate.h"
#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "headers/HeaderMessageSet.h"
#include "headers/HeaderServices.h"
#include "headers/RecentTexts.h"

#include "../tests/headers/FlatTrees.h"
#include "BenchHeaderSupport.h"
#include "LeanBaseline.h"
#include "OverviewGenerator.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using namespace varn;
using bench::BenchSet;
using bench::QuietHeaderServices;
using bench::Scratch;
using bench::SecondsSince;

// Appends the headers of count overview lines shaped like those of a
// binaries group (interleaved multi-file releases, some discussion).
void AddHeaders(CArticleHeaderList& list, std::int64_t count)
{
    bench::OverviewGenerator generator;
    const bench::OverviewCorpus corpus = generator.Generate(std::size_t(count));
    std::string buffer;
    std::string_view f[9];
    list.BeginAddingHeaders();
    for (std::size_t i = 0; i < corpus.Count(); ++i) {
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

// The minor page faults of the process so far.
long MinorFaultsNow()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Writes bytes into a new file beside path and synchronises it: what a
// compaction of a file of that many bytes cannot do with less.
void PlainWriteAndSync(const std::filesystem::path& path, const std::string& bytes)
{
    const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(fd, bytes.data() + done, std::min<std::size_t>(bytes.size() - done, 1 << 22));
        if (wrote <= 0)
            break;
        done += std::size_t(wrote);
    }
    ::fsync(fd);
    ::close(fd);
}

// Loading and compacting the header file of a whole group (1M headers;
// VARNHOLT_BENCH_LINES chooses the count), each against its plain
// counterpart on the same bytes: loading against a plain read from the page
// cache, compaction against a plain write + fsync.  Each step runs three
// times and the best time of each side counts.
void BM_HeaderFileScale(benchmark::State& state)
{
    QuietHeaderServices services;
    HeaderServices* previousServices = SetHeaderServices(&services);
    const std::size_t n = bench::BenchLineCount();
    constexpr int kRounds = 3;
    for (auto _ : state) {
        Scratch scratch;
        BenchSet set(scratch.Path() / "scale.lst");
        const std::filesystem::path file = scratch.Path() / "scale.lst";
        {
            CArticleHeaderList list(&set, nullptr);
            SHeadersListOpen open(&list);
            AddHeaders(list, std::int64_t(n));
            list.StopCommitTimer();
        }
        const double megabytes = double(std::filesystem::file_size(file)) / 1e6;
        std::printf("%zu headers, %.0f MB header file\n", n, megabytes);
        std::string plain;

        auto load = [&](const char* name) {
            double read = 1e9, real = 1e9, close = 1e9;
            std::int32_t count = 0;
            // Every round's load with its minor page faults: memory fresh
            // from the system costs one per page (or per huge page) on first
            // touch, and on a virtual machine far more than the clearing.
            std::string rounds;
            for (int round = 0; round < kRounds; ++round) {
                auto start = std::chrono::steady_clock::now();
                bench::PlainRead(file.c_str(), plain);
                read = std::min(read, SecondsSince(start));
                plain = std::string();
                const long faultsBefore = MinorFaultsNow();
                start = std::chrono::steady_clock::now();
                {
                    CArticleHeaderList loaded(&set, nullptr);
                    auto open = std::make_unique<SHeadersListOpen>(&loaded);
                    const double seconds = SecondsSince(start);
                    real = std::min(real, seconds);
                    char text[64];
                    std::snprintf(text, sizeof text, "%s%.3f s (%ld faults)", round > 0 ? ", " : "", seconds,
                                  MinorFaultsNow() - faultsBefore);
                    rounds += text;
                    count = loaded.GetCount();
                    loaded.StopCommitTimer();
                    start = std::chrono::steady_clock::now();
                    open.reset();
                    close = std::min(close, SecondsSince(start));
                }
            }
            std::printf("%-30s plain read %7.3f s   load %7.3f s   ratio %6.2f   %6.0f MB/s   close %6.3f s"
                        "   (%d headers)\n",
                        name, read, real, real / read, megabytes / real, close, int(count));
            std::printf("  loads: %s\n", rounds.c_str());
            std::fflush(stdout);
            state.counters[std::string(name) + " MB/s"] = megabytes / real;
            state.counters[std::string(name) + " ratio"] = real / read;
        };
        {
            test::InstalledFlatTrees flat;
            load("load, no trees");
        }
        load("load, with trees");

        {
            CArticleHeaderList list(&set, nullptr);
            SHeadersListOpen open(&list);
            double write = 1e9, compact = 1e9;
            for (int round = 0; round < kRounds; ++round) {
                bench::PlainRead(file.c_str(), plain);
                auto start = std::chrono::steady_clock::now();
                PlainWriteAndSync(scratch.Path() / "plain.out", plain);
                write = std::min(write, SecondsSince(start));
                std::filesystem::remove(scratch.Path() / "plain.out");
                plain = std::string();
                start = std::chrono::steady_clock::now();
                list.CompactFile(true);
                compact = std::min(compact, SecondsSince(start));
            }
            list.StopCommitTimer();
            std::printf("%-30s write+fsync %6.3f s   compact %6.3f s   ratio %6.2f\n", "compaction", write, compact,
                        compact / write);
            std::fflush(stdout);
            state.counters["compaction ratio"] = compact / write;
        }
    }
    SetHeaderServices(previousServices);
}

// Writes the set's header file with count generated headers (the list is
// opened, filled and closed again).
void WriteHeaderFile(BenchSet& set, std::int64_t count)
{
    CArticleHeaderList list(&set, nullptr);
    SHeadersListOpen open(&list);
    AddHeaders(list, count);
    list.StopCommitTimer();
}

void BM_AppendHeaders(benchmark::State& state)
{
    for (auto _ : state) {
        Scratch scratch;
        BenchSet set(scratch.Path() / "bench.lst");
        WriteHeaderFile(set, state.range(0));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_OpenHeaderFile(benchmark::State& state)
{
    Scratch scratch;
    BenchSet set(scratch.Path() / "bench.lst");
    WriteHeaderFile(set, state.range(0));
    for (auto _ : state) {
        CArticleHeaderList list(&set, nullptr);
        SHeadersListOpen open(&list);
        benchmark::DoNotOptimize(list.GetCount());
        state.PauseTiming();
        list.StopCommitTimer();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * std::int64_t(std::filesystem::file_size(set.GetFileURL(2, false, nullptr, nullptr)->FilePath())));
}

// Opening one header file of range(0) headers again and again, with flat
// trees (range(1) == 0) or the real ones: a steady loop for profiling the
// load alone (the file is written once, before the loop).
void BM_LoadHeaderFile(benchmark::State& state)
{
    QuietHeaderServices services;
    HeaderServices* previousServices = SetHeaderServices(&services);
    Scratch scratch;
    BenchSet set(scratch.Path() / "load.lst");
    WriteHeaderFile(set, state.range(0));
    std::unique_ptr<test::InstalledFlatTrees> flat;
    if (state.range(1) == 0)
        flat = std::make_unique<test::InstalledFlatTrees>();
    for (auto _ : state) {
        CArticleHeaderList list(&set, nullptr);
        SHeadersListOpen open(&list);
        benchmark::DoNotOptimize(list.GetCount());
        state.PauseTiming();
        list.StopCommitTimer();
        state.ResumeTiming();
    }
    flat.reset();
    SetHeaderServices(previousServices);
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * std::int64_t(std::filesystem::file_size(scratch.Path() / "load.lst")));
}

// Loading the header file of a whole group (1M headers; VARNHOLT_BENCH_LINES
// chooses the count) with flat trees against a plain read of the same bytes
// from the page cache, alternating, in the same run: the ratio of the best
// times is printed, and the closing of the list separately.  The file is
// read by several threads and by one, each with the processor time of all
// its threads.
void BM_LoadFlatScale(benchmark::State& state)
{
    QuietHeaderServices services;
    HeaderServices* previousServices = SetHeaderServices(&services);
    const std::size_t n = bench::BenchLineCount();
    constexpr int kRounds = 5;
    for (auto _ : state) {
        Scratch scratch;
        BenchSet set(scratch.Path() / "flat.lst");
        const std::filesystem::path file = scratch.Path() / "flat.lst";
        WriteHeaderFile(set, std::int64_t(n));
        const double megabytes = double(std::filesystem::file_size(file)) / 1e6;
        test::InstalledFlatTrees flat;
        std::string plain;
        bench::PlainRead(file.c_str(), plain);
        plain = std::string();
        for (const bool oneThread : {false, true}) {
            const ParallelLoadSettings saved = GetParallelLoadSettings();
            GetParallelLoadSettings().minimumBytes = oneThread ? INT64_MAX : std::int64_t(8) << 20;
            double read = 1e9, real = 1e9, cpu = 1e9, close = 1e9, resident = 1e18;
            std::int32_t count = 0;
            for (int round = 0; round < kRounds; ++round) {
                auto start = std::chrono::steady_clock::now();
                bench::PlainRead(file.c_str(), plain);
                read = std::min(read, SecondsSince(start));
                plain = std::string();
                CArticleHeaderList loaded(&set, nullptr);
                const std::int64_t before = bench::ResidentNow();
                start = std::chrono::steady_clock::now();
                const std::clock_t cpuStart = std::clock();
                auto open = std::make_unique<SHeadersListOpen>(&loaded);
                cpu = std::min(cpu, double(std::clock() - cpuStart) / CLOCKS_PER_SEC);
                real = std::min(real, SecondsSince(start));
                resident = std::min(resident, double(bench::ResidentNow() - before));
                count = loaded.GetCount();
                loaded.StopCommitTimer();
                start = std::chrono::steady_clock::now();
                open.reset();
                close = std::min(close, SecondsSince(start));
            }
            GetParallelLoadSettings() = saved;
            std::printf("flat load of %d headers, %.0f MB%s: plain read %.3f s   load %.3f s (processor %.3f s)"
                        "   ratio %.2f   %.0f MB/s   close %.3f s   %.0f B/header resident\n",
                        int(count), megabytes, oneThread ? ", one thread" : "", read, real, cpu, real / read,
                        megabytes / real, close, resident / double(std::max(count, 1)));
            std::fflush(stdout);
            const std::string suffix = oneThread ? " one thread" : "";
            state.counters["ratio" + suffix] = real / read;
            state.counters["MB/s" + suffix] = megabytes / real;
        }
    }
    SetHeaderServices(previousServices);
}

void BM_CommitInPlace(benchmark::State& state)
{
    Scratch scratch;
    BenchSet set(scratch.Path() / "bench.lst");
    CArticleHeaderList list(&set, nullptr);
    SHeadersListOpen open(&list);
    AddHeaders(list, state.range(0));
    std::int8_t next = kStateRead;
    for (auto _ : state) {
        for (ArrayIndexT i = 1; i <= list.GetCount(); i += list.GetCount() / 800)
            list.GetArticle(i)->SetState(next);
        list.CommitChanges(true, true, false);
        next = next == kStateRead ? kStateUnread : kStateRead;
    }
    list.StopCommitTimer();
}

void BM_CompactHeaderFile(benchmark::State& state)
{
    Scratch scratch;
    BenchSet set(scratch.Path() / "bench.lst");
    CArticleHeaderList list(&set, nullptr);
    SHeadersListOpen open(&list);
    AddHeaders(list, state.range(0));
    for (auto _ : state)
        list.CompactFile(true);
    state.SetItemsProcessed(state.iterations() * state.range(0));
    list.StopCommitTimer();
}

}  // namespace

BENCHMARK(BM_HeaderFileScale)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_AppendHeaders)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenHeaderFile)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadHeaderFile)->Args({200000, 0})->Args({200000, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadFlatScale)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_CommitInPlace)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompactHeaderFile)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
