// The rate trackers on the read path: every read of every connection counts
// its bytes on the connection's tracker and on the one process-wide tracker,
// and asks both whether it may read.  Sixteen threads reading 16 KB chunks
// share the process-wide tracker; the cost per call shows whether its lock
// could cap throughput.
#include "network/TRateTracker.h"

#include <benchmark/benchmark.h>

namespace {

varn::TRateTracker gOverall(2000);

void BM_TransferredAndAllowData(benchmark::State& state)
{
    static thread_local varn::TRateTracker own(varn::TRateTracker::kNoLimit);
    for (auto _ : state) {
        own.Transferred(16384);
        gOverall.Transferred(16384);
        benchmark::DoNotOptimize(own.AllowData() && gOverall.AllowData());
    }
    state.SetBytesProcessed(state.iterations() * 16384);
}
BENCHMARK(BM_TransferredAndAllowData)->Threads(1)->Threads(4)->Threads(16)->UseRealTime();

void BM_SmallReadsBatchUp(benchmark::State& state)
{
    varn::TRateTracker tracker;
    for (auto _ : state)
        tracker.Transferred(20);   // a sample every fifth call
}
BENCHMARK(BM_SmallReadsBatchUp);

}  // namespace

BENCHMARK_MAIN();
