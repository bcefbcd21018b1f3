// The stored-article list file: reading a large list, an in-place commit of
// a few changed records, compaction, and a long text saved in appends.
#include "bodies/CArticleObjectList.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using namespace varn;

namespace {

namespace fs = std::filesystem;

constexpr int kRecords = 200000;

fs::path BenchFolder()
{
    // Runs once per process, so all benchmarks here share one folder. mkdtemp replaces the X's
    // inside the string itself, which is why the pattern is a modifiable local and is read back
    // afterwards.
    static const fs::path folder = [] {
        std::string pattern = (fs::temp_directory_path() / "varn-bench-articles-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            std::abort();
        return fs::path(pattern);
    }();
    return folder;
}

// A list file of kRecords records, some with a saved file.
fs::path MakeListFile()
{
    const fs::path path = BenchFolder() / "Bench.dat";
    // The file is built by whichever benchmark asks first and then shared. Commits and compactions
    // change it in place, so a later benchmark starts from what the earlier ones left.
    if (fs::exists(path))
        return path;
    std::ofstream out(path, std::ios::binary);
    char line[256];
    // The record count appears twice, as eight hex digits: 200,000 is written as 00030D40. It has
    // to follow kRecords, as the loop below writes exactly that many lines.
    std::snprintf(line, sizeof line, "3\n%08X\t%08X\n02\t00\t0000\n", unsigned(kRecords), unsigned(kRecords));
    out << line;
    for (int i = 1; i <= kRecords; ++i) {
        // Every fourth record carries a path, 50,000 in all, so the reader meets lines of
        // differing length and field count.
        if (i % 4 == 0)
            std::snprintf(line, sizeof line, "%08X\t%08X\t%08X\t0001\t2\t4\t/home/user/Downloads/file-%d.jpg\t\t\n",
                          unsigned(i), 0x12345678u, unsigned(i), i);
        else
            std::snprintf(line, sizeof line, "%08X\t%08X\t%08X\t0000\t2\t3\t\n", unsigned(i), 0x12345678u,
                          unsigned(i));
        out << line;
    }
    return path;
}

// Type and path are set before the open count is raised. Each caller balances this with
// CloseAndDrop.
void LoadList(CArticleObjectList& list, const fs::path& path)
{
    list.SetType(6);
    list.SetPath(path);
    list.IncrementOpenCount();
}

void BM_ReadArticleList(benchmark::State& state)
{
    const fs::path path = MakeListFile();
    for (auto _ : state) {
        // A new list for each pass, so no records from the previous one are still in memory.
        CArticleObjectList list(nullptr);
        LoadList(list, path);
        benchmark::DoNotOptimize(list.GetCount());
        list.CloseAndDrop();
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_ReadArticleList)->Unit(benchmark::kMillisecond);

void BM_CommitInPlace25(benchmark::State& state)
{
    const fs::path path = MakeListFile();
    CArticleObjectList list(nullptr);
    LoadList(list, path);
    HeaderReadState next = 1;
    for (auto _ : state) {
        // The product is taken before the remainder, giving ids 1, 7920, 15839 up to 190,057: 25
        // different records spread over the file. They must stay within 1 to kRecords, as the
        // result of GetArticle is used unchecked.
        for (int i = 0; i < 25; ++i)
            list.GetArticle(1 + i * 7919 % kRecords)->SetState(next);
        // Alternating between 1 and 2 gives the records a different state on each pass. With a
        // fixed value, later commits would have nothing new to write.
        next = next == 1 ? 2 : 1;
        list.CommitChanges(false, true);
    }
    list.CloseAndDrop();
}
BENCHMARK(BM_CommitInPlace25)->Unit(benchmark::kMicrosecond);

void BM_CompactArticleList(benchmark::State& state)
{
    const fs::path path = MakeListFile();
    CArticleObjectList list(nullptr);
    // Loaded once outside the loop, so only the compaction is timed. Passes after the first work
    // on a file that is already compacted.
    LoadList(list, path);
    for (auto _ : state)
        list.CompactFile(true);
    state.SetItemsProcessed(state.iterations() * kRecords);
    list.CloseAndDrop();
}
BENCHMARK(BM_CompactArticleList)->Unit(benchmark::kMillisecond);

// A text saved in 589,824-byte pieces: the time grows linearly with the
// size (the pieces are appended, never rewritten).
void BM_SaveTextInAppends(benchmark::State& state)
{
    // The argument is in units of 2^20 bytes: 25 means 26,214,400 bytes, saved as 44 full pieces
    // and a last one of 262,144.
    const std::size_t total = std::size_t(state.range(0)) << 20;
    constexpr std::size_t kPiece = 589824;
    const std::string piece(kPiece, 'x');
    const fs::path folder = BenchFolder() / "texts";
    fs::create_directories(folder);
    CArticleObjectList list(nullptr);
    // The text folder is set before the list is opened and before an article is created to save
    // into it.
    list.SetTextFolder(folder);
    LoadList(list, BenchFolder() / "Texts.dat");
    for (auto _ : state) {
        // Clearing the list and creating the article are kept off the clock. A new article each
        // time means the appends start from an empty text and not behind the previous pass's.
        state.PauseTiming();
        list.ClearFile();
        CArticleObject* article = list.CreateArticleObject(nullptr);
        state.ResumeTiming();
        for (std::size_t written = 0; written < total; written += kPiece)
            article->SaveTextFile(piece.data(), std::min(kPiece, total - written), false);
        // Inside the timed part, so the cost of syncing counts along with the appends.
        article->SyncTextFile();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(total));
    list.CloseAndDrop();
}
BENCHMARK(BM_SaveTextInAppends)->Arg(25)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
