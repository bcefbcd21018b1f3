// The join step's copy: a split set (2 GB by default, 20 pieces; the size
// in MB from VARNHOLT_BENCH_JOIN_MB) joined through the 589,824-byte
// buffer, against a plain copy of the same bytes (copy_file_range of one
// whole file).  Both run in the same program; the ratio is printed.  Also
// recorded, not optimised: the time Debian's par2 needs to verify a set,
// per GB (VARNHOLT_BENCH_PAR2_MB, 256 MB by default).
#include "postprocess/TJoinSplitFileTask.h"
#include "postprocess/ToolRunner.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace varn;

// The megabytes parameter is both the default and the result. atol gives 0 for text that is not a
// number, so an unset, garbled, zero or negative setting leaves the default standing. The shift
// turns megabytes into bytes: 2048 becomes 2,147,483,648.
std::size_t SizeFromEnvironment(const char* name, std::size_t megabytes)
{
    if (const char* text = std::getenv(name))
        if (const long value = std::atol(text); value > 0)
            megabytes = std::size_t(value);
    return megabytes << 20;
}

fs::path ScratchFolder()
{
    const char* tmp = std::getenv("TMPDIR");
    // mkdtemp writes the chosen name over the six X's in place, so the pattern has to be a
    // writable string and is itself the result. An empty TMPDIR counts as unset.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/varn-bench-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        std::abort();
    return pattern;
}

void WriteRandom(const fs::path& file, std::size_t size, std::mt19937_64& rng)
{
    std::ofstream out(file, std::ios::binary);
    std::vector<char> block(1 << 20);
    // done advances by whole blocks and the min cuts the last write to what is left. A piece of
    // 107,374,182 bytes takes 102 full blocks and a final write of 419,430 bytes.
    for (std::size_t done = 0; done < size; done += block.size()) {
        for (std::size_t i = 0; i < block.size(); i += 8) {
            // The block length is a multiple of 8, so the last copy ends exactly at its end.
            const std::uint64_t r = rng();
            std::memcpy(&block[i], &r, 8);
        }
        out.write(block.data(), std::streamsize(std::min(block.size(), size - done)));
    }
}

// Owns the input files on disk, which take twice the configured size before any output is written.
// The member initialisers run before the constructor body, so folder and size are ready when the
// pieces are written.
struct SplitSet {
    fs::path folder = ScratchFolder();
    std::vector<fs::path> pieces;
    fs::path whole;
    std::size_t size = SizeFromEnvironment("VARNHOLT_BENCH_JOIN_MB", 2048);

    SplitSet()
    {
        std::mt19937_64 rng(7);
        constexpr int kPieces = 20;
        for (int i = 1; i <= kPieces; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "movie.avi.%03d", i);
            pieces.push_back(folder / name);
            WriteRandom(pieces.back(), size / kPieces, rng);
        }
        whole = folder / "whole.bin";
        // Rounded down to a multiple of the piece count so that it is as long as all pieces
        // together: 2,147,483,640 bytes at the default size. Only the length matches; the
        // generator runs on, so the bytes differ from those of the pieces.
        WriteRandom(whole, size / kPieces * kPieces, rng);
    }
    ~SplitSet()
    {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
};

SplitSet& Set()
{
    // Built on the first call, which both benchmarks make before their timed loops, and shared
    // from then on. Its destructor deletes the folder at normal program exit.
    static SplitSet set;
    return set;
}

// Bytes per second, filled in by the reporter in main; 0 means that the benchmark gave no rate.
double gJoinRate = 0, gCopyRate = 0;

void BM_JoinSplitSet(benchmark::State& state)
{
    SplitSet& set = Set();
    const fs::path output = set.folder / "movie.avi";
    for (auto _ : state) {
        // Deleting the previous output lies inside the timed loop here and in BM_PlainCopy, so its
        // cost falls on both sides of the ratio.
        fs::remove(output);
        if (JoinFilesInto(set.pieces, output, TJoinSplitFileTask::kCopyBufferSize) != 0)
            state.SkipWithError("join failed");
    }
    // Dividing and multiplying by 20 drops the same remainder as the SplitSet constructor. The
    // number must change together with kPieces, or the rate counts bytes that were not joined.
    const double bytes = double(set.size / 20 * 20) * double(state.iterations());
    state.SetBytesProcessed(std::int64_t(bytes));
    fs::remove(output);
}

void BM_PlainCopy(benchmark::State& state)
{
    SplitSet& set = Set();
    const fs::path output = set.folder / "copy.bin";
    for (auto _ : state) {
        fs::remove(output);
        // The same atomic shape as the join: a new file, flushed.
        const int in = ::open(set.whole.c_str(), O_RDONLY | O_CLOEXEC);
        // O_EXCL refuses an existing file, which is why the previous copy is removed first.
        const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ssize_t copied = 0;
        // One call may copy less than it was asked for, and at most 1 GiB is asked for, so the
        // default file needs at least two calls. Null offsets make the kernel advance both file
        // positions. The loop ends on 0 at the end of the input or on -1 for an error, which the
        // check below tells apart.
        while ((copied = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0)) > 0) {
        }
        ::fsync(out);
        ::close(in);
        ::close(out);
        if (copied < 0)
            state.SkipWithError("copy failed");
    }
    state.SetBytesProcessed(std::int64_t(double(fs::file_size(set.whole)) * double(state.iterations())));
    fs::remove(output);
}

void BM_Par2VerifyPerGB(benchmark::State& state)
{
    if (!fs::exists("/usr/bin/par2")) {
        state.SkipWithError("par2 is not installed");
        return;
    }
    const fs::path folder = ScratchFolder();
    const std::size_t size = SizeFromEnvironment("VARNHOLT_BENCH_PAR2_MB", 256);
    std::mt19937_64 rng(11);
    WriteRandom(folder / "data.bin", size, rng);
    auto run = [](const std::vector<std::string>& arguments) {
        return RunTool(
            arguments.front(), arguments, [](std::string_view) { return true; }, {});
    };
    // Making the recovery data is preparation and stays outside the timing. The data file is not
    // touched afterwards, so the repair command in the loop finds nothing to rebuild.
    run({"/usr/bin/par2", "c", "-q", "-r5", "-n1", (folder / "set.par2").string(), (folder / "data.bin").string()});
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        run({"/usr/bin/par2", "r", "-q", (folder / "set.par2").string()});
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // Mean seconds per run divided by the size in GiB: 256 MB is 0.25, so a mean of 2 s is
    // reported as 8.
    state.counters["s_per_GB"] = seconds / double(state.iterations()) / (double(size) / double(1u << 30));
    std::error_code ec;
    fs::remove_all(folder, ec);
}

// Joining and copying spend much of their time waiting for the disk, which processor time would
// leave out; UseRealTime bases the rates on the wall clock.
BENCHMARK(BM_JoinSplitSet)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Par2VerifyPerGB)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // The ratio needs both rates: a reporter that keeps them.
    class Reporter : public benchmark::ConsoleReporter {
    public:
        void ReportRuns(const std::vector<Run>& runs) override
        {
            for (const Run& run : runs) {
                const auto rate = run.counters.find("bytes_per_second");
                if (rate == run.counters.end())
                    continue;
                // Compared as a prefix, because the library appends the run settings, such as the
                // iteration count, to the reported name.
                if (run.benchmark_name().rfind("BM_JoinSplitSet", 0) == 0)
                    gJoinRate = rate->second;
                else if (run.benchmark_name().rfind("BM_PlainCopy", 0) == 0)
                    gCopyRate = rate->second;
            }
            ConsoleReporter::ReportRuns(runs);
        }
    } reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // With a filter that leaves out either benchmark one rate stays 0, and no ratio is printed.
    if (gJoinRate > 0 && gCopyRate > 0)
        std::printf("join %.0f MB/s, plain copy %.0f MB/s, join/copy ratio %.2f\n", gJoinRate / 1e6,
                    gCopyRate / 1e6, gJoinRate / gCopyRate);
    benchmark::Shutdown();
    return 0;
}
