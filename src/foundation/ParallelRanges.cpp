#include "foundation/ParallelRanges.h"

#include "foundation/TMutex.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace varn {

std::size_t ParallelWorkerCount(std::size_t count, const ParallelRangesOptions& options)
{
    std::size_t limit = options.maximumWorkers;
    if (limit == 0)
        limit = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
    const std::size_t perWorker = std::max<std::size_t>(options.minimumPerWorker, 1);
    return std::clamp<std::size_t>(count / perWorker, 1, limit);
}

void ForEachRange(std::size_t count,
                  const std::function<void(std::size_t, std::size_t, std::size_t)>& work,
                  const ParallelRangesOptions& options)
{
    if (count == 0)
        return;
    const std::size_t workers = ParallelWorkerCount(count, options);
    if (workers == 1) {
        work(0, count, 0);
        return;
    }
    auto rangeStart = [count, workers](std::size_t w) { return count / workers * w + std::min(w, count % workers); };

    TMutex failureMutex;  // a leaf: guards only `failure`
    std::exception_ptr failure;
    auto run = [&](std::size_t w) {
        try {
            work(rangeStart(w), rangeStart(w + 1), w);
        } catch (...) {
            // Kept and rethrown on the calling thread once every worker is
            // done; an exception may not leave a thread's entry function.
            std::lock_guard<TMutex> hold(failureMutex);
            if (!failure)
                failure = std::current_exception();
        }
    };

    std::vector<std::thread> threads;
    threads.reserve(workers - 1);
    try {
        for (std::size_t w = 1; w < workers; ++w)
            threads.emplace_back(run, w);
    } catch (...) {
        // A thread that could not be started: its range runs here instead.
        for (std::size_t w = threads.size() + 1; w < workers; ++w)
            run(w);
    }
    run(0);
    for (std::thread& thread : threads)
        thread.join();
    if (failure)
        std::rethrow_exception(failure);
}

}  // namespace varn
