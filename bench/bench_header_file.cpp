// Speed of a large header file: appending the headers of a big header
// download, opening (reading) the file, patching changed records in place and
// compacting the whole file, for groups of hundreds of thousands to millions
// of headers.
#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "headers/HeaderMessageSet.h"

#include "BenchHeaderSupport.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>

namespace {

using namespace varn;
using bench::BenchSet;
using bench::Scratch;

// Appends count headers shaped like the overview lines of a binaries group.
void AddHeaders(CArticleHeaderList& list, std::int64_t count)
{
    std::mt19937 random(4711);
    char subject[160];
    char messageID[64];
    char references[96];
    list.BeginAddingHeaders();
    for (std::int64_t i = 0; i < count; ++i) {
        std::snprintf(subject, sizeof subject, "Holiday %u - \"file%05lld.part%02u.rar\" yEnc (%u/50)",
                      unsigned(random() % 1000), static_cast<long long>(i), unsigned(i % 30), unsigned(i % 50 + 1));
        std::snprintf(messageID, sizeof messageID, "<part%lld.%u@news.example.com>", static_cast<long long>(i),
                      unsigned(random()));
        std::snprintf(references, sizeof references, "<parent%lld@news.example.com>", static_cast<long long>(i / 3));
        auto* header = new (&list) CArticleHeader(&list, "Poster <poster@example.com>", subject, messageID, 1, 1,
                                                  i + 1, 6000, 780000, 700000000 + std::uint32_t(i), nullptr);
        list.AddHeader(header, references);
    }
    list.EndAddingHeaders();
}

void BM_AppendHeaders(benchmark::State& state)
{
    for (auto _ : state) {
        Scratch scratch;
        BenchSet set(scratch.Path() / "bench.lst");
        CArticleHeaderList list(&set, nullptr);
        SHeadersListOpen open(&list);
        AddHeaders(list, state.range(0));
        list.StopCommitTimer();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_OpenHeaderFile(benchmark::State& state)
{
    Scratch scratch;
    BenchSet set(scratch.Path() / "bench.lst");
    {
        CArticleHeaderList list(&set, nullptr);
        SHeadersListOpen open(&list);
        AddHeaders(list, state.range(0));
        list.StopCommitTimer();
    }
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

BENCHMARK(BM_AppendHeaders)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenHeaderFile)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CommitInPlace)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompactHeaderFile)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
