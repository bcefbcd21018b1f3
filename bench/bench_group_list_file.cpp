// A server group list of 100,000 groups: the reply lines of a LIST taken
// one by one and finished (sorted and written whole), the list file loaded
// again (one read, one pass for the line table), and the view's searches
// (contains, ends with, regular expression) over the loaded list.
#include "sets/CGroupList.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kGroups = 100000;

// Reply lines in the server's order (not sorted): hierarchies of a few
// words, numbered groups, INN's zero-padded numbers.
const std::vector<std::string>& ReplyLines()
{
    static const std::vector<std::string> lines = [] {
        static const char* const kWords[] = {"alt", "binaries", "comp", "sys", "misc", "test", "pictures",
                                             "sounds", "rec", "arts", "sci", "news", "de", "fr", "talk"};
        std::vector<std::string> made;
        made.reserve(kGroups);
        unsigned seed = 2026;
        for (int i = 0; i < kGroups; ++i) {
            std::string name;
            for (int p = 0; p < 2 + i % 4; ++p) {
                seed = seed * 1103515245u + 12345u;
                if (p)
                    name += '.';
                name += kWords[(seed >> 16) % 15];
            }
            name += "." + std::to_string(seed % 100000) + "g" + std::to_string(i);
            made.push_back(name + " 0000" + std::to_string(seed % 900000 + 1000) + " 0000000100 y");
        }
        return made;
    }();
    return lines;
}

std::filesystem::path ListFile()
{
    static const std::filesystem::path file = [] {
        std::string folder = (std::filesystem::temp_directory_path() / "varnholt-bench-groups-XXXXXX").string();
        if (::mkdtemp(folder.data()) == nullptr)
            std::abort();
        return std::filesystem::path(folder) / "bench_GL";
    }();
    return file;
}

void FillAndWrite()
{
    varn::CGroupList list(varn::CGroupList::kFullList, nullptr);
    list.Init(ListFile());
    for (const std::string& line : ReplyLines())
        list.CreateEntry(line.c_str(), true);
    list.ProcessList(1);
    list.DisposeQuietly();
}

void BM_IngestListReply(benchmark::State& state)
{
    for (auto _ : state)
        FillAndWrite();
    state.counters["groups_per_s"] = benchmark::Counter(double(kGroups) * double(state.iterations()),
                                                        benchmark::Counter::kIsRate);
}
BENCHMARK(BM_IngestListReply)->Unit(benchmark::kMillisecond);

void BM_LoadListFile(benchmark::State& state)
{
    FillAndWrite();
    varn::CGroupList list(varn::CGroupList::kFullList, nullptr);
    list.Init(ListFile());
    for (auto _ : state) {
        list.ReadGroupsFromFile();
        benchmark::DoNotOptimize(list.GetGroupCount());
    }
}
BENCHMARK(BM_LoadListFile)->Unit(benchmark::kMillisecond);

void BM_MatchGroups(benchmark::State& state)
{
    FillAndWrite();
    varn::CGroupList list(varn::CGroupList::kFullList, nullptr);
    list.Init(ListFile());
    list.ReadGroupsFromFile();
    const auto kind = std::int16_t(state.range(0));
    const char* text = kind == varn::CGroupList::kRegularExpression ? "^alt\\.binaries\\..*g1[0-9]+$" : "binaries";
    std::int64_t taken = 0;
    for (auto _ : state)
        taken = list.MatchGroups(kind, text, false)->GetGroupCount();
    state.counters["taken"] = double(taken);
}
BENCHMARK(BM_MatchGroups)
    ->Arg(varn::CGroupList::kContains)
    ->Arg(varn::CGroupList::kEndsWith)
    ->Arg(varn::CGroupList::kRegularExpression)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
