#include "foundation/ParallelRanges.h"

#include "foundation/TMutex.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace varn {

namespace {

using RangeWork = std::function<void(std::size_t, std::size_t, std::size_t)>;

std::size_t RangeStart(std::size_t count, std::size_t workers, std::size_t w)
{
    return count / workers * w + std::min(w, count % workers);
}

// Runs worker w's range, keeping the first exception of any worker (an
// exception may not leave a thread's entry function; it is rethrown on the
// calling thread once every worker is done).
void RunRange(const RangeWork& work, std::size_t count, std::size_t workers, std::size_t w, TMutex& failureMutex,
              std::exception_ptr& failure)
{
    try {
        work(RangeStart(count, workers, w), RangeStart(count, workers, w + 1), w);
    } catch (...) {
        std::lock_guard<TMutex> hold(failureMutex);
        if (!failure)
            failure = std::current_exception();
    }
}

// The ranges on threads started for this call alone: the way when the
// pool is taken by another call (or by a call from one of its own workers)
// or gone at exit.
void RunOnNewThreads(std::size_t count, std::size_t workers, const RangeWork& work)
{
    TMutex failureMutex;  // a leaf: guards only `failure`
    std::exception_ptr failure;
    std::vector<std::thread> threads;
    threads.reserve(workers - 1);
    try {
        for (std::size_t w = 1; w < workers; ++w)
            threads.emplace_back(
                [&, w] { RunRange(work, count, workers, w, failureMutex, failure); });
    } catch (...) {
        // A thread that could not be started: its range runs here instead.
        for (std::size_t w = threads.size() + 1; w < workers; ++w)
            RunRange(work, count, workers, w, failureMutex, failure);
    }
    RunRange(work, count, workers, 0, failureMutex, failure);
    for (std::thread& thread : threads)
        thread.join();
    if (failure)
        std::rethrow_exception(failure);
}

// A few threads kept for ForEachRange: started when a call first needs
// them and parked between calls, so that a call costs a wake-up instead of
// a thread start.  One call uses the pool at a time; the pool's thread w
// runs range w of the call.  Shut down (its threads joined) at exit.
class RangePool {
public:
    RangePool() = default;
    ~RangePool()
    {
        {
            std::lock_guard<TMutex> hold(fMutex);
            fStopping = true;
        }
        fWake.notify_all();
        for (std::thread& thread : fThreads)
            thread.join();
    }
    RangePool(const RangePool&) = delete;
    RangePool& operator=(const RangePool&) = delete;

    // Runs the call's ranges on the pool's threads and this one; false
    // (nothing run) when another call uses the pool.
    bool Run(std::size_t count, std::size_t workers, const RangeWork& work)
    {
        bool expected = false;
        if (!fBusy.compare_exchange_strong(expected, true))
            return false;
        struct Free {
            std::atomic<bool>& busy;
            ~Free() { busy.store(false); }
        } free{fBusy};

        // Threads are added as calls need them; a thread that cannot be
        // started leaves its ranges to this thread.
        std::size_t pooled = 0;
        {
            std::lock_guard<TMutex> hold(fMutex);
            try {
                while (fThreads.size() < workers - 1) {
                    const std::size_t index = fThreads.size() + 1;
                    fThreads.emplace_back([this, index, seen = fGeneration] { WorkerLoop(index, seen); });
                }
            } catch (...) {
                // Fewer threads: the ranges of the missing ones run below
                // on this thread.
            }
            pooled = std::min(fThreads.size(), workers - 1);
            fWork = &work;
            fCount = count;
            fWorkers = workers;
            fPooled = pooled;
            fPending = pooled;
            ++fGeneration;
        }
        fWake.notify_all();

        for (std::size_t w = pooled + 1; w < workers; ++w)
            RunRange(work, count, workers, w, fFailureMutex, fFailure);
        RunRange(work, count, workers, 0, fFailureMutex, fFailure);

        std::exception_ptr failure;
        {
            std::unique_lock<TMutex> hold(fMutex);
            fDone.wait(hold, [this] { return fPending == 0; });
            fWork = nullptr;
        }
        {
            std::lock_guard<TMutex> hold(fFailureMutex);
            failure = std::exchange(fFailure, nullptr);
        }
        if (failure)
            std::rethrow_exception(failure);
        return true;
    }

private:
    void WorkerLoop(std::size_t index, std::uint64_t seen)
    {
        for (;;) {
            const RangeWork* work = nullptr;
            std::size_t count = 0;
            std::size_t workers = 0;
            {
                std::unique_lock<TMutex> hold(fMutex);
                fWake.wait(hold, [&] { return fStopping || fGeneration != seen; });
                if (fStopping)
                    return;
                seen = fGeneration;
                // Threads beyond what this call uses sleep again.
                if (index > fPooled)
                    continue;
                work = fWork;
                count = fCount;
                workers = fWorkers;
            }
            RunRange(*work, count, workers, index, fFailureMutex, fFailure);
            bool last = false;
            {
                std::lock_guard<TMutex> hold(fMutex);
                last = --fPending == 0;
            }
            if (last)
                fDone.notify_one();
        }
    }

    // A leaf: the call's work, the pool's threads and the count of ranges
    // still running; never held while a range runs.
    TMutex fMutex;
    std::condition_variable_any fWake;
    std::condition_variable_any fDone;
    std::vector<std::thread> fThreads;
    std::uint64_t fGeneration = 0;
    bool fStopping = false;
    const RangeWork* fWork = nullptr;
    std::size_t fCount = 0;
    std::size_t fWorkers = 0;
    // The pool threads that run a range of the current call (threads
    // 1..fPooled), and how many of them have not finished.
    std::size_t fPooled = 0;
    std::size_t fPending = 0;
    // A leaf: the current call's first exception.
    TMutex fFailureMutex;
    std::exception_ptr fFailure;
    std::atomic<bool> fBusy{false};
};

// Set once the pool has shut down at exit: later calls start threads of
// their own.
std::atomic<bool> gPoolGone{false};

struct PoolHolder {
    RangePool pool;
    ~PoolHolder() { gPoolGone.store(true); }
};

RangePool* Pool()
{
    if (gPoolGone.load())
        return nullptr;
    static PoolHolder holder;
    return &holder.pool;
}

}  // namespace

std::size_t ParallelWorkerCount(std::size_t count, const ParallelRangesOptions& options)
{
    std::size_t limit = options.maximumWorkers;
    if (limit == 0)
        limit = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
    const std::size_t perWorker = std::max<std::size_t>(options.minimumPerWorker, 1);
    return std::clamp<std::size_t>(count / perWorker, 1, limit);
}

void ForEachRange(std::size_t count, const RangeWork& work, const ParallelRangesOptions& options)
{
    if (count == 0)
        return;
    const std::size_t workers = ParallelWorkerCount(count, options);
    if (workers == 1) {
        work(0, count, 0);
        return;
    }
    RangePool* pool = Pool();
    if (!pool || !pool->Run(count, workers, work))
        RunOnNewThreads(count, workers, work);
}

}  // namespace varn
