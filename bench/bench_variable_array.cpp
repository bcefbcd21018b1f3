// Building and sorting a full server group list: 300,000 packed lines in a
// variable-size array, which allocates exactly what each added line needs.
#include "foundation/ArraySort.h"
#include "foundation/LVariableArray.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace varn;

namespace {

// Also the upper limit for the count given to BuildList, which indexes the shared lines without a
// check.
constexpr int kGroupLines = 300000;

std::vector<std::string> MakeGroupLines(int count)
{
    static const char* const kWords[] = {"alt", "binaries", "comp", "sys", "misc", "test", "pictures",
                                         "sounds", "rec", "arts", "sci", "news", "de", "fr", "talk"};
    std::vector<std::string> lines;
    lines.reserve(std::size_t(count));
    unsigned seed = 12345;
    for (int i = 0; i < count; ++i) {
        std::string name;
        // Two to five words: i = 7 gives 2 + 3 = 5.
        const int parts = 2 + i % 4;
        for (int p = 0; p < parts; ++p) {
            // Unsigned arithmetic wraps by definition, which this generator relies on. The word is
            // picked from the upper bits because the low bits of such a sequence repeat after
            // short periods.
            seed = seed * 1103515245u + 12345u;
            if (p)
                name += '.';
            name += kWords[(seed >> 16) % 15];
        }
        char tail[64];
        // Most groups are empty: long runs of equal article counts.
        const unsigned articles = (i % 5 == 0) ? (seed >> 8) % 100000 : 0;
        std::snprintf(tail, sizeof tail, ".%d %u 1 y\r", i, articles);
        lines.push_back(name + tail);
    }
    return lines;
}

const std::vector<std::string>& GroupLines()
{
    static const std::vector<std::string> lines = MakeGroupLines(kGroupLines);
    return lines;
}

void BuildList(LVariableArray& array, int count)
{
    const auto& lines = GroupLines();
    // The length excludes the terminating zero, so readers of the stored text must stop at a space
    // or the carriage return.
    for (int i = 0; i < count; ++i)
        array.AddItem(lines[std::size_t(i)].data(), std::uint32_t(lines[std::size_t(i)].size()));
}

// a and b point to four-byte start offsets, and context is the text they count from. memcpy reads
// them without assuming alignment.
int CompareNames(const void* a, const void* b, void* context)
{
    const char* text = static_cast<const char*>(context);
    std::uint32_t x;
    std::uint32_t y;
    std::memcpy(&x, a, 4);
    std::memcpy(&y, b, 4);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text + x);
    const unsigned char* q = reinterpret_cast<const unsigned char*>(text + y);
    // Testing only p for the space is enough: if q reaches its space first, the characters differ
    // and the loop ends.
    while (*p != ' ' && *p == *q) {
        ++p;
        ++q;
    }
    // The space counts as 0, so a name sorts before its extensions: alt.a against alt.a.b gives 0
    // - 46, a negative result.
    return int(*p == ' ' ? 0 : *p) - int(*q == ' ' ? 0 : *q);
}

unsigned long ArticleCount(const char* line)
{
    // Requires a space in the line. strtoul stops at the next space, so alt.test.4 0 1 y gives 0.
    const char* space = std::strchr(line, ' ');
    return std::strtoul(space + 1, nullptr, 10);
}

int CompareCounts(const void* a, const void* b, void* context)
{
    const char* text = static_cast<const char*>(context);
    std::uint32_t x;
    std::uint32_t y;
    std::memcpy(&x, a, 4);
    std::memcpy(&y, b, 4);
    const unsigned long m = ArticleCount(text + x);
    const unsigned long n = ArticleCount(text + y);
    // Compared rather than subtracted, since an unsigned difference would wrap. At least four in
    // five groups have count 0 and tie.
    return m < n ? 1 : (m > n ? -1 : 0);  // most articles first
}

void BM_BuildGroupList(benchmark::State& state)
{
    const int count = int(state.range(0));
    // Makes the shared lines before timing starts.
    GroupLines();
    for (auto _ : state) {
        // A new array per iteration, so growth from empty and the release at the end are both
        // measured.
        LVariableArray array;
        BuildList(array, count);
        benchmark::DoNotOptimize(array.GetBytesStored());
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_BuildGroupList)->Arg(30000)->Arg(kGroupLines)->Unit(benchmark::kMillisecond);

// The group lists sort the start offsets of their lines in place.
void SortOffsets(benchmark::State& state, ArraySortCompareFunc compare)
{
    LVariableArray array;
    BuildList(array, kGroupLines);
    Handle offsets = array.GetOffsetsHandle();
    Handle items = array.GetItemsHandle();
    // Copy of the unsorted order, taken once, before the first sort changes it.
    std::vector<char> original(offsets->Data(), offsets->Data() + offsets->Size());
    for (auto _ : state) {
        state.PauseTiming();
        // Without this, every iteration after the first would sort offsets already in order.
        // Sorting only permutes them, so the size still fits.
        std::memcpy(offsets->Data(), original.data(), original.size());
        state.ResumeTiming();
        HLock(offsets);
        HLock(items);
        // Only the offsets move; the text stays put and reaches the comparison as context. The
        // width 4 must match what the comparison functions read.
        ArraySort(offsets->Data(), array.GetCount(), 4, compare, items->Data());
        HUnlock(items);
        HUnlock(offsets);
    }
    state.SetItemsProcessed(state.iterations() * kGroupLines);
}

void BM_SortGroupListByName(benchmark::State& state)
{
    SortOffsets(state, CompareNames);
}
BENCHMARK(BM_SortGroupListByName)->Unit(benchmark::kMillisecond);

void BM_SortGroupListByArticleCount(benchmark::State& state)
{
    SortOffsets(state, CompareCounts);
}
BENCHMARK(BM_SortGroupListByArticleCount)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
