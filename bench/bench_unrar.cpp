// Our unrar command extracting a stored two-volume archive (1 GB by default,
// VARNHOLT_UNRAR_BENCH_MB to change), against a plain copy of the same bytes
// on the same disk.  Prints MB/s of both and their ratio.
#include "postprocess/ToolRunner.h"

#include "../tests/support/StoredRarWriter.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using varn::test::RarEntry;
using varn::test::RarFormat;
using varn::test::StoredRarWriter;

struct Setup {
    // Temporary folder that holds the volumes and the output of both benchmarks; the destructor
    // deletes it as a whole.
    fs::path folder;
    std::vector<fs::path> volumes;
    std::size_t bytes = 0;
    // Sums over all iterations, kept apart from the library's own timing, so that the destructor
    // can compare both benchmarks.
    double copySeconds = 0, unrarSeconds = 0;
    int copies = 0, unrars = 0;

    Setup()
    {
        const char* mb = std::getenv("VARNHOLT_UNRAR_BENCH_MB");
        bytes = std::size_t(mb ? std::atol(mb) : 1024) << 20;
        const char* tmp = std::getenv("TMPDIR");
        // mkdtemp writes the final name over the X characters, so it needs a modifiable string. An
        // empty TMPDIR counts as unset.
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/varn-unrar-bench-XXXXXX";
        folder = ::mkdtemp(pattern.data());
        // One byte in eight gets the low bits of its 8 KB block number, the rest stay zero: offset
        // 16384 gets 2. The pattern repeats after 256 blocks, or 2 MB.
        std::string data(bytes, '\0');
        for (std::size_t i = 0; i < bytes; i += 8)
            data[i] = char(i >> 13);
        // Half the payload plus one, so that twice this size covers an odd byte count too: for 5
        // bytes it is 3.
        volumes = StoredRarWriter(RarFormat::kRar5).Write(folder, "bench", {{"payload.bin", data}}, bytes / 2 + 1);
    }
    ~Setup()
    {
        // With the error code a failed removal is ignored instead of throwing out of a destructor,
        // which would end the program.
        std::error_code ec;
        fs::remove_all(folder, ec);
        // If a filter or a missing command left one side without runs, its rate would be zero
        // divided by zero, so nothing is printed.
        if (copies && unrars) {
            const double mb = double(bytes) / (1 << 20);
            // Two copies of 1024 MB in 4 s give 512 MB/s; two extractions in 5 s give 410, a ratio
            // of 0.80.
            const double copyRate = mb * copies / copySeconds, unrarRate = mb * unrars / unrarSeconds;
            std::printf("plain copy %.0f MB/s, unrar %.0f MB/s, unrar/copy %.2f\n", copyRate, unrarRate,
                        unrarRate / copyRate);
        }
    }
};

Setup& TheSetup()
{
    // Created by whichever benchmark runs first and destroyed at program exit, so the comparison
    // line appears after the library's report.
    static Setup setup;
    return setup;
}

void BM_PlainCopy(benchmark::State& state)
{
    Setup& setup = TheSetup();
    for (auto _ : state) {
        const fs::path out = setup.folder / "copy";
        fs::create_directories(out);
        const auto start = std::chrono::steady_clock::now();
        for (const fs::path& volume : setup.volumes)
            fs::copy_file(volume, out / volume.filename(), fs::copy_options::overwrite_existing);
        ::sync();
        // Read after sync, so the time includes writing to disk, and before the removal below. The
        // library's own iteration time does include that removal.
        setup.copySeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++setup.copies;
        fs::remove_all(out);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(setup.bytes));
}
BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_UnrarExtract(benchmark::State& state)
{
    Setup& setup = TheSetup();
    // Must precede the test of gUNRAR_FullPath below.
    varn::InitRARPrograms();
    if (varn::gUNRAR_FullPath.empty()) {
        state.SkipWithError("our unrar command was not found");
        return;
    }
    for (auto _ : state) {
        const fs::path out = setup.folder / "unrar";
        const auto start = std::chrono::steady_clock::now();
        // The path appears twice, as the program to run and as the first entry of its argument
        // list. Only the first volume is named.
        const varn::ToolRunResult result = varn::RunTool(
            varn::gUNRAR_FullPath,
            {varn::gUNRAR_FullPath, "x", "-idp", "-o+", "-p-", "-kb", setup.volumes[0].string(), out.string()},
            [](std::string_view) { return true; });
        ::sync();
        setup.unrarSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++setup.unrars;
        if (result.exitStatus != 0)
            state.SkipWithError("unrar failed");
        fs::remove_all(out);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(setup.bytes));
}
// A fixed two iterations limits the disk traffic, as each one writes the whole payload. Real time
// is used because waiting for the disk takes no CPU time.
BENCHMARK(BM_UnrarExtract)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
