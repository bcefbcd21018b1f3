// NZB reading: ReadNZB + ParseNZB of generated NZB files (1,000 files x
// 100 segments and 5,000 files x 200 segments, about 120 MB), against a
// bare libxml2 SAX pass over the same bytes in the same run; the ratio and
// the peak resident size are printed.  Also a watch-folder scan of 1,000
// entries against a history of 10,000 entries.

#include "platform/MainThreadQueue.h"
#include "platform/UserDefaultsStore.h"
#include "sets/CAutoOpenNZB.h"
#include "sets/CMessageSetBase.h"
#include "sets/CMessageSetList.h"
#include "sets/CNZBParser.h"
#include "sets/CNZBSet.h"
#include "sets/NZBDocument.h"
#include "store/UserDataFiles.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

namespace {

using namespace varn;
namespace fs = std::filesystem;

// CPU seconds of the process (the reading is single-threaded): on a busy
// machine the wall time mostly measures the wait for a core.
double CpuSeconds()
{
    // The absolute value means little; callers subtract two readings.
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

long PeakResidentKB()
{
    // On Linux ru_maxrss is in kilobytes and is the highest value since the process started. It
    // does not fall again, so a later benchmark reports at least the peak of those that ran before
    // it.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

std::string GenerateNZB(int files, int segments)
{
    std::string out;
    // A segment line takes about 100 bytes with the sizes used here. At 120 for each, the spare
    // room also holds the file headers, and the string need not be moved while it grows.
    out.reserve(std::size_t(files) * std::size_t(segments) * 120);
    out += "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n"
           "<!DOCTYPE nzb PUBLIC \"-//newzBin//DTD NZB 1.0//EN\" \"http://www.newzbin.com/DTD/nzb/nzb-1.0.dtd\">\n"
           "<nzb xmlns=\"http://www.newzbin.com/DTD/2003/nzb\">\n <head><meta type=\"title\">Bench</meta></head>\n";
    char line[256];
    for (int f = 0; f < files; ++f) {
        // The longest header, with four-digit file numbers, comes to a little over 200 characters.
        // snprintf would cut a longer one at the buffer's 256 and leave broken XML, so check the
        // length when adding to this text. Quotes and angle brackets inside the attributes have to
        // stay escaped.
        std::snprintf(line, sizeof line,
                      " <file poster=\"poster &lt;poster@example.com&gt;\" date=\"1600000000\" "
                      "subject=\"[%d/%d] - &quot;bench.part%04d.rar&quot; yEnc (1/%d)\">\n"
                      "  <groups><group>alt.binaries.test</group></groups>\n  <segments>\n",
                      f + 1, files, f + 1, segments);
        out += line;
        for (int s = 1; s <= segments; ++s) {
            std::snprintf(line, sizeof line,
                          "   <segment bytes=\"792381\" number=\"%d\">part%dof%d.f%d.AbCdEfGhIjKl@news.example.com"
                          "</segment>\n",
                          s, s, segments, f);
            out += line;
        }
        out += "  </segments>\n </file>\n";
    }
    out += "</nzb>\n";
    return out;
}

// One generated NZB in two forms with the same content: bytes feeds the bare SAX pass from memory,
// path is what CNZBParser is given.
struct Sample {
    int files;
    int segments;
    fs::path path;
    std::string bytes;
};

// A private home for the set list and the history.
const fs::path& BenchHome()
{
    // Runs once, on the first call. It points HOME and the XDG variables at the new folder, so it
    // has to run before anything looks up a user folder; otherwise the benchmark would work on the
    // user's own data.
    static const fs::path home = [] {
        char pattern[] = "/tmp/varnholt-bench-nzb-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        const fs::path path = made != nullptr ? made : "/tmp/varnholt-bench-nzb";
        fs::create_directories(path / "data");
        fs::create_directories(path / "config");
        ::setenv("HOME", path.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (path / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (path / "config").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (path / "cache").c_str(), 1);
        return path;
    }();
    return home;
}

// Makes each size once and keeps it until the program ends, so the benchmarks and the rounds in
// main work on the same bytes. The kept text also counts towards the peak resident size.
Sample& SampleOf(int files, int segments)
{
    // Held by pointer, so that a reference returned earlier stays valid when the vector grows.
    static std::vector<std::unique_ptr<Sample>> samples;
    for (auto& sample : samples)
        if (sample->files == files && sample->segments == segments)
            return *sample;
    auto sample = std::make_unique<Sample>();
    sample->files = files;
    sample->segments = segments;
    sample->bytes = GenerateNZB(files, segments);
    sample->path = BenchHome() / ("bench-" + std::to_string(files) + "x" + std::to_string(segments) + ".nzb");
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // a parser opens it.
    std::ofstream(sample->path, std::ios::binary) << sample->bytes;
    samples.push_back(std::move(sample));
    return *samples.back();
}

// Opens the global set list once for the whole program; main closes it. The order matters:
// BenchHome redirects the user folders first, and only then is the list's path worked out.
void EnsureSetList()
{
    static bool opened = false;
    if (opened)
        return;
    BenchHome();
    platform::MainThreadQueue::SetMainThread();
    UserDataFolder(true);
    CMessageSetBase::Init(UserDataFileURL("MessageSetList"));
    opened = true;
}

void BM_BareSaxPass(benchmark::State& state)
{
    Sample& sample = SampleOf(int(state.range(0)), int(state.range(1)));
    for (auto _ : state)
        benchmark::DoNotOptimize(NZBBareSaxPass(sample.bytes));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(sample.bytes.size()));
    state.counters["peakRSS_MB"] = double(PeakResidentKB()) / 1024.0;
}

void BM_ReadAndParseNZB(benchmark::State& state)
{
    Sample& sample = SampleOf(int(state.range(0)), int(state.range(1)));
    EnsureSetList();
    for (auto _ : state) {
        // A new parser for every iteration, so no run starts with the results of the one before.
        // Its construction and the reading of the file are part of the measured time.
        CNZBParser parser(sample.path);
        parser.SetOptions({});
        parser.ReadNZB();
        benchmark::DoNotOptimize(parser.ParseNZB());
        // Parsing can leave a new set in the global list. It is removed with the clock stopped, so
        // that the list does not grow from one iteration to the next and the removal is not
        // counted as reading.
        state.PauseTiming();
        if (CNZBSet* set = parser.GetSet())
            gMessageSets->DeleteObject(gMessageSets->GetObjectIndex(set), true);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(sample.bytes.size()));
    state.counters["peakRSS_MB"] = double(PeakResidentKB()) / 1024.0;
}

BENCHMARK(BM_BareSaxPass)->Args({1000, 100})->Args({5000, 200})->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadAndParseNZB)->Args({1000, 100})->Args({5000, 200})->Unit(benchmark::kMillisecond)->Iterations(3);

// Answers no to both questions, that a file was opened and that it had been opened before, so no
// NZB is loaded and the scan's own work is what gets timed.
class NullOpener : public NZBOpener {
public:
    bool OpenNZBFile(const fs::path&, std::int16_t, std::int32_t) override { return false; }
    bool HaveOpenedPath(const fs::path&) override { return false; }
};

void BM_WatchFolderScan(benchmark::State& state)
{
    BenchHome();
    const fs::path folder = BenchHome() / "watch";
    fs::create_directories(folder);
    platform::PropertyValue::Array history;
    for (int i = 0; i < 10000; ++i) {
        platform::PropertyValue::Dictionary entry;
        entry["AutoLoadedFilename"] = platform::PropertyValue("old" + std::to_string(i) + ".nzb");
        entry["AutoLoadedModDate"] = platform::PropertyValue::Date(600000000.0 + i);
        entry["AutoLoadedDataSize"] = platform::PropertyValue(static_cast<long long>(1000 + i));
        history.push_back(platform::PropertyValue(std::move(entry)));
    }
    // Stored before the watcher below is created. The entries are named old0.nzb to old9999.nzb
    // and the files in the folder new0.nzb to new999.nzb, so no file name matches a history entry.
    CAutoOpenNZB::WriteHistory(history);
    for (int i = 0; i < 1000; ++i)
        std::ofstream(folder / ("new" + std::to_string(i) + ".nzb")) << "x";
    NullOpener opener;
    CAutoOpenNZB watch;
    watch.SetController(&opener);
    // A failed start is reported as an error and the function returns before the timed loop.
    if (!watch.StartWatching(folder)) {
        state.SkipWithError("no inotify");
        return;
    }
    for (auto _ : state)
        watch.CheckAutoOpenDirectory(folder);
}

BENCHMARK(BM_WatchFolderScan)->Unit(benchmark::kMillisecond);

}  // namespace

// Runs the registered benchmarks and then a comparison of its own, which sets the full reading
// against the bare pass in alternating rounds. A filter on the command line affects only the first
// part.
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // The ratio the reading must keep: at most 3x the bare SAX pass.  Each
    // side runs a few times, alternating, and keeps its best time: on a
    // shared machine one run alone mostly measures the other processes.
    const int rounds = std::getenv("VARNHOLT_BENCH_ROUNDS") ? std::max(1, std::atoi(std::getenv("VARNHOLT_BENCH_ROUNDS"))) : 5;
    // VARNHOLT_BENCH_NZB_FILES picks one of the two sizes (for profiling).
    const int onlyFiles = std::getenv("VARNHOLT_BENCH_NZB_FILES") ? std::atoi(std::getenv("VARNHOLT_BENCH_NZB_FILES")) : 0;
    for (auto [files, segments] : {std::pair{1000, 100}, std::pair{1000, 200}, std::pair{5000, 200}}) {
        if (onlyFiles > 0 && files != onlyFiles)
            continue;
        Sample& sample = SampleOf(files, segments);
        EnsureSetList();
        // Starting values far above any real time, so the first round replaces them. Wall and
        // processor minimums are kept separately and may come from different rounds.
        double bare = 1e9, bareCpu = 1e9, ours = 1e9, oursCpu = 1e9;
        for (int round = 0; round < rounds; ++round) {
            auto start = std::chrono::steady_clock::now();
            double cpuStart = CpuSeconds();
            NZBBareSaxPass(sample.bytes);
            bare = std::min(bare, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            bareCpu = std::min(bareCpu, CpuSeconds() - cpuStart);
            start = std::chrono::steady_clock::now();
            cpuStart = CpuSeconds();
            CNZBParser parser(sample.path);
            parser.SetOptions({});
            parser.ReadNZB();
            parser.ParseNZB();
            ours = std::min(ours, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            oursCpu = std::min(oursCpu, CpuSeconds() - cpuStart);
            // Done after both clocks have been read, so the removal is not charged to the reading,
            // and the next round finds the list as this one did.
            if (CNZBSet* set = parser.GetSet())
                gMessageSets->DeleteObject(gMessageSets->GetObjectIndex(set), true);
        }
        std::printf("NZB %d files x %d segments (%.1f MB), best of %d: ReadNZB+ParseNZB %.3f s, bare SAX %.3f s, "
                    "ratio %.2f; CPU %.3f s against %.3f s, ratio %.2f; peak RSS %.0f MB\n",
                    files, segments, double(sample.bytes.size()) / 1e6, rounds, ours, bare, ours / bare, oursCpu,
                    bareCpu, oursCpu / bareCpu, double(PeakResidentKB()) / 1024.0);
    }
    // The list is closed while its folder still exists; the folder and the generated NZB files are
    // deleted after that.
    CMessageSetBase::Close();
    std::error_code error;
    // The error code overload does not throw, so a failed clean-up cannot end the program after
    // the results are printed.
    fs::remove_all(BenchHome(), error);
    benchmark::Shutdown();
    return 0;
}
