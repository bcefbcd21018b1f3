// Small-block allocator and arena against the system heap, for the block
// sizes a header list produces (short strings and small records).
#include "foundation/CPooledMemoryMgr.h"
#include "foundation/SmallBlockAllocator.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

using namespace varn;

namespace {

constexpr int kBlocks = 4096;

void BM_SmallBlockAllocator(benchmark::State& state)
{
    const auto size = static_cast<std::size_t>(state.range(0));
    SmallBlockAllocator allocator;
    std::vector<void*> blocks(kBlocks);
    for (auto _ : state) {
        for (auto& block : blocks)
            block = allocator.Allocate(size);
        // Free every other block first, then the rest: the free chain
        // fragments before the pools empty.
        for (int i = 0; i < kBlocks; i += 2)
            allocator.Deallocate(blocks[i]);
        for (int i = 1; i < kBlocks; i += 2)
            allocator.Deallocate(blocks[i]);
    }
    state.SetItemsProcessed(state.iterations() * kBlocks);
}
BENCHMARK(BM_SmallBlockAllocator)->Arg(16)->Arg(64)->Arg(512);

void BM_SystemHeap(benchmark::State& state)
{
    const auto size = static_cast<std::size_t>(state.range(0));
    std::vector<void*> blocks(kBlocks);
    for (auto _ : state) {
        for (auto& block : blocks)
            benchmark::DoNotOptimize(block = std::malloc(size));
        for (int i = 0; i < kBlocks; i += 2)
            std::free(blocks[i]);
        for (int i = 1; i < kBlocks; i += 2)
            std::free(blocks[i]);
    }
    state.SetItemsProcessed(state.iterations() * kBlocks);
}
BENCHMARK(BM_SystemHeap)->Arg(16)->Arg(64)->Arg(512);

// A list loading its strings into an arena and dropping them in one step.
void BM_ArenaCopyStringsAndReleaseAll(benchmark::State& state)
{
    CPooledMemoryMgr arena;
    for (auto _ : state) {
        for (int i = 0; i < kBlocks; ++i)
            benchmark::DoNotOptimize(arena.CopyString("Re: a subject line of ordinary length"));
        arena.ReleaseAll();
    }
    state.SetItemsProcessed(state.iterations() * kBlocks);
}
BENCHMARK(BM_ArenaCopyStringsAndReleaseAll);

// Returning an arena's chunks lowest address first: sizes whose chunks leave
// alignment gaps never merge, so the free chain grows with every chunk.
void BM_ArenaFreeRisingAddresses(benchmark::State& state)
{
    const auto count = static_cast<std::size_t>(state.range(0));
    CPooledMemoryMgr arena;
    std::vector<char*> strings(count);
    for (auto _ : state) {
        for (auto& text : strings)
            text = arena.AllocateString(17);
        // Chunks are carved downwards, so the last one lies lowest.
        for (std::size_t i = count; i-- > 0;)
            arena.DeallocateObject(strings[i]);
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(count));
}
BENCHMARK(BM_ArenaFreeRisingAddresses)->Arg(4096)->Arg(65536);

// A large arena whose every other chunk goes back, then filled again with
// shorter strings: each one is carved from the first hole that fits and
// leaves a remnant too small for the next, so a walk of the free chain from
// its start passes every remnant before it (time quadratic in the arena's
// size).  The pool is sized to end full, so no large free block comes first.
void BM_ArenaRefillAfterFreeingEveryOther(benchmark::State& state)
{
    const auto count = static_cast<std::size_t>(state.range(0));
    // 36 bytes make a request of 48, which costs and occupies 80 bytes.
    constexpr std::size_t kLength = 36;
    constexpr std::size_t kChunk = 80;
    std::vector<char*> strings(count);
    std::vector<char*> refill(count / 2);
    for (auto _ : state) {
        state.PauseTiming();
        {
            CPooledMemoryMgr arena;
            arena.PreallocatePool(MemoryPoolList::kPoolHeaderSize + count * kChunk);
            for (auto& text : strings)
                text = arena.AllocateString(kLength);
            for (std::size_t i = 0; i < count; i += 2)
                arena.DeallocateObject(strings[i]);
            state.ResumeTiming();
            for (auto& text : refill)
                benchmark::DoNotOptimize(text = arena.AllocateString(9));
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(count / 2));
}
BENCHMARK(BM_ArenaRefillAfterFreeingEveryOther)->Arg(1 << 14)->Arg(1 << 16)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
