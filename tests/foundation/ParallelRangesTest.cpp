#include "foundation/ParallelRanges.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace varn {
namespace {

TEST(ParallelRanges, RangesCoverEveryIndexOnceInWorkerOrder)
{
    struct Case {
        std::size_t count;
        std::size_t minimumPerWorker;
        std::size_t maximumWorkers;
        std::size_t workers;
    };
    const Case cases[] = {
        {1, 16, 4, 1},       // too small to split
        {63, 16, 4, 3},      // three full workers' worth
        {1000, 16, 4, 4},    // capped by the maximum
        {1001, 1, 7, 7},     // uneven split
        {5, 1, 8, 5},        // one item each
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        const ParallelRangesOptions options{c.minimumPerWorker, c.maximumWorkers};
        EXPECT_EQ(ParallelWorkerCount(c.count, options), c.workers);
        std::vector<int> seen(c.count, 0);
        std::vector<std::size_t> begins(c.workers, 0), ends(c.workers, 0);
        std::atomic<std::size_t> calls{0};
        ForEachRange(c.count, [&](std::size_t begin, std::size_t end, std::size_t worker) {
            ++calls;
            begins[worker] = begin;
            ends[worker] = end;
            for (std::size_t i = begin; i < end; ++i)
                ++seen[i];
        }, options);
        EXPECT_EQ(calls.load(), c.workers);
        for (std::size_t i = 0; i < c.count; ++i)
            EXPECT_EQ(seen[i], 1) << i;
        EXPECT_EQ(begins.front(), 0u);
        EXPECT_EQ(ends.back(), c.count);
        for (std::size_t w = 1; w < c.workers; ++w)
            EXPECT_EQ(begins[w], ends[w - 1]);
    }
    ForEachRange(0, [](std::size_t, std::size_t, std::size_t) { FAIL() << "no work for no items"; });
}

TEST(ParallelRanges, AWorkersExceptionReachesTheCallerAfterEveryRangeRan)
{
    std::atomic<int> finished{0};
    const ParallelRangesOptions options{1, 4};
    EXPECT_THROW(ForEachRange(4, [&](std::size_t, std::size_t, std::size_t worker) {
        if (worker == 2)
            throw std::runtime_error("range failed");
        ++finished;
    }, options), std::runtime_error);
    EXPECT_EQ(finished.load(), 3);
}

// Every index of one call is visited once, by the worker whose range holds
// it; answers false on any fault.
bool CallCoversItsRanges(std::size_t count, const ParallelRangesOptions& options)
{
    const std::size_t workers = ParallelWorkerCount(count, options);
    std::vector<int> seen(count, 0);
    std::vector<std::size_t> begins(workers, count + 1), ends(workers, count + 1);
    ForEachRange(count, [&](std::size_t begin, std::size_t end, std::size_t worker) {
        begins[worker] = begin;
        ends[worker] = end;
        for (std::size_t i = begin; i < end; ++i)
            ++seen[i];
    }, options);
    bool ok = begins.front() == 0 && ends.back() == count;
    for (std::size_t w = 1; w < workers; ++w)
        ok = ok && begins[w] == ends[w - 1];
    for (int s : seen)
        ok = ok && s == 1;
    return ok;
}

TEST(ParallelRanges, CallsFromSeveralThreadsAndFromInsideARangeEachGetTheirOwnRanges)
{
    // The kept threads serve one call at a time: calls made meanwhile from
    // other threads, and calls from inside a range, run on threads of their
    // own.  Each must still get its ranges in order, and none may wait for
    // another.
    struct Case {
        std::size_t count;
        ParallelRangesOptions options;
    };
    const Case cases[] = {{64, {1, 4}}, {1000, {16, 8}}, {7, {1, 7}}, {300, {100, 3}}, {5000, {1, 2}}};
    std::atomic<int> faults{0};
    auto caller = [&](int seed) {
        for (int round = 0; round < 40; ++round) {
            const Case& c = cases[std::size_t(seed + round) % std::size(cases)];
            if (!CallCoversItsRanges(c.count, c.options))
                ++faults;
            if (round % 8 == 0) {
                // Nested: every range of the outer call makes a call of its
                // own.
                ForEachRange(4, [&](std::size_t, std::size_t, std::size_t) {
                    if (!CallCoversItsRanges(c.count, c.options))
                        ++faults;
                }, ParallelRangesOptions{1, 4});
            }
        }
    };
    std::vector<std::thread> callers;
    for (int t = 1; t < 4; ++t)
        callers.emplace_back(caller, t);
    caller(0);
    for (std::thread& thread : callers)
        thread.join();
    EXPECT_EQ(faults.load(), 0);
}

TEST(ParallelRanges, AFailedCallLeavesTheNextCallsWhole)
{
    // After a range threw, the kept threads serve the next calls as before
    // and no earlier exception comes back.
    const ParallelRangesOptions options{1, 4};
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        const std::size_t failing = std::size_t(round % 4);
        EXPECT_THROW(ForEachRange(8, [&](std::size_t, std::size_t, std::size_t worker) {
            if (worker == failing)
                throw std::runtime_error("range failed");
        }, options), std::runtime_error);
        EXPECT_TRUE(CallCoversItsRanges(1000, options));
        EXPECT_NO_THROW(ForEachRange(8, [](std::size_t, std::size_t, std::size_t) {}, options));
    }
}

}  // namespace
}  // namespace varn
