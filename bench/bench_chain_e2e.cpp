// The whole road of a binary post on loopback: a file in RAR volumes with
// 10 % PAR2 recovery data (1 GB by default; VARNHOLT_E2E_MB sets the size
// in MB) is fed to INN, opened from an NZB file as a set, downloaded by the
// program's own engine over 8 connections, verified by par2, extracted by
// our unrar into the location rule's folder and cleaned up, all on its own.
// Reported: the total time from the start of the download to the end of the
// clean-up, and the time and share of each step.  Needs root and inn2, par2
// and unar (the tests' INN script).
#include "postprocess/ChainOverINNSupport.h"

#include "BenchNewsWorld.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <random>

namespace {

using namespace varn;
using namespace varn::test;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kPartBytes = 700u * 1024;
constexpr std::size_t kVolumeBytes = 50u * 1024 * 1024;
const char* const kGroup = "alt.binaries.test";

std::size_t PostBytes()
{
    const char* text = std::getenv("VARNHOLT_E2E_MB");
    const long mb = text ? std::strtol(text, nullptr, 10) : 1024;
    return std::size_t(mb > 0 ? mb : 1024) * 1024 * 1024;
}

// Whether file holds exactly data, read in pieces.
bool FileHolds(const fs::path& file, const std::string& data)
{
    std::ifstream in(file, std::ios::binary);
    std::string piece(1 << 20, '\0');
    std::size_t offset = 0;
    while (in) {
        in.read(piece.data(), std::streamsize(piece.size()));
        const std::size_t got = std::size_t(in.gcount());
        if (got == 0)
            break;
        if (offset + got > data.size() || std::memcmp(piece.data(), data.data() + offset, got) != 0)
            return false;
        offset += got;
    }
    return offset == data.size();
}

// The chain's ground over INN, set up and torn down outside a test run.
class EndToEnd : public ChainOverINNBase {
public:
    EndToEnd() { SetUp(); }
    ~EndToEnd() override { TearDown(); }
    bool Ready() const { return installed; }
    using ChainOverINNBase::downloads;
    using ChainOverINNBase::extracted;
    using ChainOverINNBase::home;
    using ChainOverINNBase::inn;
    using ChainOverINNBase::OpenNZB;
    using ChainOverINNBase::Server;
    using ChainOverINNBase::WriteNZB;

    // Feeds each file to innd in yEnc parts; answers the NZB entries, or
    // none when innd did not take every part.
    std::vector<NZBFileSpec> Feed(const std::vector<fs::path>& files)
    {
        bench::StreamingFeed feed(inn->feedPort);
        if (!feed.Good())
            return {};
        return PartsOfFiles(files, kPartBytes, "Movie", "bench.invalid", [&](const PostedPart& part) {
            feed.Send(bench::StreamingFeed::Article("<" + part.id + ">", kGroup, part.subject, feed.Date(), "",
                                                    part.body));
            return feed.Taken(1) == 1;
        });
    }

private:
    void TestBody() override {}
};

// Seconds between two points.
double Between(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

void BM_DownloadVerifyExtractCleanUp(benchmark::State& state)
{
    EndToEnd world;
    if (!world.Ready()) {
        state.SkipWithError("INN, par2 or unar cannot run here (root and inn2 needed)");
        return;
    }
    const std::size_t size = PostBytes();
    const fs::path source = world.home.Path() / "source";
    fs::create_directories(source);
    const std::string movie = bench::RandomData(size);
    std::vector<fs::path> files =
        StoredRarWriter(RarFormat::kRar5).Write(source, "movie", {{"movie.mkv", movie}}, kVolumeBytes);
    std::vector<std::string> par2 = {"/usr/bin/par2", "create", "-q", "-q", "-s1048576", "-r10", "-n4",
                                     (source / "movie.par2").string()};
    for (const fs::path& volume : files)
        par2.push_back(volume.string());
    if (RunProgram(par2) != 0) {
        state.SkipWithError("par2 could not make the recovery files");
        return;
    }
    std::vector<fs::path> par2Files;
    for (const auto& entry : fs::directory_iterator(source))
        if (entry.path().extension() == ".par2")
            par2Files.push_back(entry.path());
    std::sort(par2Files.begin(), par2Files.end());
    files.insert(files.end(), par2Files.begin(), par2Files.end());
    std::uintmax_t postBytes = 0;
    for (const fs::path& file : files)
        postBytes += fs::file_size(file);
    const auto specs = world.Feed(files);
    if (specs.size() != files.size()) {
        state.SkipWithError("innd did not take every part");
        return;
    }
    world.Server(world.inn->readerPort, 8);
    CNZBSet* set = world.OpenNZB(world.WriteNZB("movie.nzb", MakeNZB(specs)));
    if (set == nullptr) {
        state.SkipWithError("the NZB file did not open");
        return;
    }
    SMessageSetOpen open(set);
    CArticleHeaderList* list = set->GetHeaderList();
    CFileSet* collection = list->GetArticle(1)->GetFileSet();
    for (ArrayIndexT i = 1; i <= list->GetCount(); ++i)
        list->GetArticle(i)->SetState(kStateMarked);
    set->RecalculateCounts_TS();

    Clock::time_point start, downloaded, verified, extracted, cleaned;
    bool done = false;
    for (auto _ : state) {
        start = Clock::now();
        set->DownloadSelf(false, false);
        const fs::path movieOut = world.extracted / "movie.mkv";
        const auto deadline = start + std::chrono::minutes(30);
        while (Clock::now() < deadline) {
            platform::MainThreadQueue::Shared().RunPending();
            const Clock::time_point now = Clock::now();
            if (downloaded == Clock::time_point()) {
                bool all = true;
                for (const fs::path& file : files)
                    all = all && fs::exists(world.downloads / file.filename());
                if (all)
                    downloaded = now;
            }
            std::int16_t text = 0, mark = 0;
            if (downloaded != Clock::time_point() && verified == Clock::time_point()) {
                collection->GetPar2StatusInfo(text, mark, false);
                if (mark != -1)
                    verified = now;
            }
            if (verified != Clock::time_point() && extracted == Clock::time_point()) {
                collection->GetUnArchiveStatusInfo(text, mark, false);
                if (mark != -1)
                    extracted = now;
            }
            if (extracted != Clock::time_point()) {
                bool gone = !GetFileSetServices().PostProcessingBusy();
                for (const fs::path& file : files)
                    gone = gone && !fs::exists(world.downloads / file.filename());
                if (gone) {
                    cleaned = now;
                    done = true;
                    break;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (!done || !FileHolds(movieOut, movie)) {
            state.SkipWithError("the set did not end downloaded, verified, extracted and cleaned up");
            return;
        }
        state.SetIterationTime(Between(start, cleaned));
    }
    const double total = Between(start, cleaned);
    const double steps[] = {Between(start, downloaded), Between(downloaded, verified), Between(verified, extracted),
                            Between(extracted, cleaned)};
    state.counters["total_s"] = total;
    state.counters["download_s"] = steps[0];
    state.counters["verify_s"] = steps[1];
    state.counters["extract_s"] = steps[2];
    state.counters["cleanup_s"] = steps[3];
    state.counters["download_MBps"] = double(postBytes) / 1048576.0 / steps[0];
    state.SetBytesProcessed(std::int64_t(postBytes));
    std::printf("post %.0f MB in %zu files: total %.1f s; download %.1f s (%.0f %%), verify %.1f s (%.0f %%), "
                "extract %.1f s (%.0f %%), clean-up %.2f s (%.0f %%)\n",
                double(postBytes) / 1048576.0, files.size(), total, steps[0], 100 * steps[0] / total, steps[1],
                100 * steps[1] / total, steps[2], 100 * steps[2] / total, steps[3], 100 * steps[3] / total);
}
BENCHMARK(BM_DownloadVerifyExtractCleanUp)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
