// Wildcard matching on long texts and on patterns with many stars, the case
// that makes a naive backtracking matcher explode.
#include "foundation/Wildcard.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

void BM_SubjectPattern(benchmark::State& state)
{
    const std::string text = "[Group] Some.Long.Release.Name.2024.part" + std::to_string(42) + ".rar";
    for (auto _ : state)
        benchmark::DoNotOptimize(varn::Strcasewildcmp(text.c_str(), "*release*.PART??.rar"));
}
BENCHMARK(BM_SubjectPattern);

void BM_ManyStars(benchmark::State& state)
{
    std::string pattern;
    for (int i = 0; i < state.range(0); ++i)
        pattern += "*a";
    pattern += "*b";
    const std::string text(1000, 'a');
    for (auto _ : state)
        benchmark::DoNotOptimize(varn::Strwildcmp(text.c_str(), pattern.c_str()));
}
BENCHMARK(BM_ManyStars)->Arg(4)->Arg(16)->Arg(64);

}  // namespace

BENCHMARK_MAIN();
