// Splitting a large, evenly costed piece of work over a few threads.
//
// The work is the index range [0, count); each worker gets one contiguous
// range, so a caller that writes results by index and then walks them in
// order gets exactly what the sequential walk would give.  Small counts run
// on the calling thread alone: waking threads costs more than they save.
//
// The other workers are a few threads kept for the purpose: started when a
// call first needs them, parked between calls (a call costs a wake-up of
// some tens of microseconds rather than thread starts of a millisecond or
// more) and joined at exit.  One call uses them at a time; a call made
// meanwhile (from another thread, or from inside a range) starts threads
// of its own for its ranges, as does a call after the pool shut down.
#pragma once

#include <cstddef>
#include <functional>

namespace varn {

struct ParallelRangesOptions {
    // Fewer items than this per worker, and fewer workers are used.
    std::size_t minimumPerWorker = 16384;
    // At most this many workers (0: as many as the machine has cores, at
    // most 8).
    std::size_t maximumWorkers = 0;
};

// How many workers ForEachRange would use for `count` items.
std::size_t ParallelWorkerCount(std::size_t count, const ParallelRangesOptions& options = {});

// Calls work(begin, end, worker) once for each worker's range, worker 0 on
// the calling thread, and returns when every range is done.  The ranges
// cover [0, count) in order without overlap: worker w's range comes before
// worker w + 1's.  The first exception a worker throws is rethrown here
// after every worker has finished.  `work` must not take locks that the
// caller holds.
void ForEachRange(std::size_t count,
                  const std::function<void(std::size_t begin, std::size_t end, std::size_t worker)>& work,
                  const ParallelRangesOptions& options = {});

}  // namespace varn
