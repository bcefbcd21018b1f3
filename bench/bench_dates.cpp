// How many Date headers per second the header parser reads, by the stage
// that accepts them, single-threaded and with several download threads.
#include "foundation/ProgramDate.h"

#include <benchmark/benchmark.h>

#include <array>

namespace {

// Strict stage (the usual header), lenient stage, locale-free stages.
constexpr std::array<const char*, 4> kStrict = {
    "Sun, 13 Dec 2020 19:20:39 +0000", "Mon, 4 Jan 2021 08:01:02 -0500", "13 Dec 20 19:20 GMT",
    "Tue, 05 Jan 2021 23:59:59 +0100 (CET)"};
constexpr std::array<const char*, 2> kLenient = {"Sun, 13-Dec-2020 19:20:39", "Sun, 13 Dec 2020 19:20:39 EST"};
constexpr std::array<const char*, 2> kLocaleFree = {"Sun Dec 13 19:20:39 2020", "2020-12-13T19:20:39Z"};

template <std::size_t N>
void ParseAll(benchmark::State& state, const std::array<const char*, N>& texts)
{
    for (auto _ : state)
        for (const char* text : texts)
            benchmark::DoNotOptimize(varn::MsgDateToDate(text));
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(N));
}

void BM_MsgDateToDate_Strict(benchmark::State& state) { ParseAll(state, kStrict); }
void BM_MsgDateToDate_Lenient(benchmark::State& state) { ParseAll(state, kLenient); }
void BM_MsgDateToDate_LocaleFree(benchmark::State& state) { ParseAll(state, kLocaleFree); }

}  // namespace

BENCHMARK(BM_MsgDateToDate_Strict)->Threads(1)->Threads(4);
BENCHMARK(BM_MsgDateToDate_Lenient)->Threads(1)->Threads(4);
BENCHMARK(BM_MsgDateToDate_LocaleFree)->Threads(1)->Threads(4);

BENCHMARK_MAIN();
