#include "foundation/ParallelRanges.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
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

}  // namespace
}  // namespace varn
