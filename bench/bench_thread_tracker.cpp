// The thread progress tracker under load: eight worker threads send progress
// messages to one tracker while the main thread runs update passes.  The
// message cost shows whether the queue lock caps the workers; the pass time
// (reported as the longest pass) must stay short, since the main thread
// runs it from its progress timers.
#include "foundation/ThreadProgressTracker.h"
#include "network/CThreadProgressTracker.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

varn::CThreadProgressTracker* gTracker = nullptr;
std::atomic<bool> gPassesRunning{false};
std::thread gPasses;
std::atomic<std::int64_t> gLongestPassNs{0};
std::atomic<std::int64_t> gPassCount{0};

void StartPasses()
{
    gTracker = new varn::CThreadProgressTracker(nullptr, "Bench", 0);
    gLongestPassNs = 0;
    gPassCount = 0;
    gPassesRunning = true;
    gPasses = std::thread([] {
        while (gPassesRunning) {
            const auto start = std::chrono::steady_clock::now();
            gTracker->UpdateState();
            const std::int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                        std::chrono::steady_clock::now() - start)
                                        .count();
            std::int64_t longest = gLongestPassNs.load();
            while (ns > longest && !gLongestPassNs.compare_exchange_weak(longest, ns)) {
            }
            ++gPassCount;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
}

void StopPasses()
{
    gPassesRunning = false;
    gPasses.join();
    delete gTracker;
    gTracker = nullptr;
}

void BM_ProgressMessagesFromWorkers(benchmark::State& state)
{
    if (state.thread_index() == 0)
        StartPasses();
    for (auto _ : state) {
        std::int32_t amount = 1;
        gTracker->MessageFromThread(varn::ThreadProgressTracker::kProgressMessage, &amount);
    }
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) {
        StopPasses();
        state.counters["longest_pass_us"] = double(gLongestPassNs.load()) / 1000.0;
        state.counters["passes"] = double(gPassCount.load());
    }
}
BENCHMARK(BM_ProgressMessagesFromWorkers)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
