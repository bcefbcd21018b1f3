// The read/write lock of an object list and the lists that share its
// objects (its views, and the embedded lists stored inside its records).
//
// Walks take it shared, changes exclusive.  Both kinds are re-entrant for
// the thread that holds them, so that a list operation may call another
// one: a thread that holds the lock exclusively may take it again either
// way, and a thread that holds it shared may take it shared again even while
// a writer waits.  Asking for exclusive access while holding it only shared
// would wait for itself; that is a programming error, reported in the debug
// log and answered by throwing kAssertErr.
//
// Lock order: a list's read/write lock comes before its other mutexes (open
// count, commit, compaction, sort); its rank (foundation/LockRank.h,
// docs/locking.md) is given at construction.
#pragma once

#include "foundation/LockRank.h"
#include "foundation/VarnTypes.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace varn {

class TReadWriteMutex {
public:
    explicit TReadWriteMutex(LockRank rank = kLockRankObjectList) : fRank(rank) {}
    TReadWriteMutex(const TReadWriteMutex&) = delete;
    TReadWriteMutex& operator=(const TReadWriteMutex&) = delete;

    void LockShared();
    void UnlockShared();
    void LockExclusive();
    // LockExclusive that gives up after limit: false when the lock was not
    // taken in time (tests that must show a writer is not kept waiting).
    bool TryLockExclusiveFor(std::chrono::milliseconds limit);
    void UnlockExclusive();

    // Whether the calling thread holds the lock exclusively / at all.
    bool HeldExclusivelyByCaller() const;
    bool HeldByCaller() const;

    LockRank Rank() const { return fRank; }

private:
    // Waits for exclusive access, until deadline when one is given.
    bool LockExclusiveUntil(const std::chrono::steady_clock::time_point* deadline);

    LockRank fRank;
    mutable std::mutex fMutex;
    std::condition_variable fChanged;
    std::thread::id fWriter;            // default id when none
    int fWriterDepth = 0;               // exclusive and nested shared holds of the writer
    int fWritersWaiting = 0;
    int fReaderThreads = 0;             // threads holding it shared
    std::unordered_map<std::thread::id, int> fReaderDepth;
};

class SReadLock {
public:
    explicit SReadLock(TReadWriteMutex& mutex) : fMutex(mutex) { fMutex.LockShared(); }
    ~SReadLock() { fMutex.UnlockShared(); }
    SReadLock(const SReadLock&) = delete;
    SReadLock& operator=(const SReadLock&) = delete;

private:
    TReadWriteMutex& fMutex;
};

class SWriteLock {
public:
    explicit SWriteLock(TReadWriteMutex& mutex) : fMutex(mutex) { fMutex.LockExclusive(); }
    ~SWriteLock() { fMutex.UnlockExclusive(); }
    SWriteLock(const SWriteLock&) = delete;
    SWriteLock& operator=(const SWriteLock&) = delete;

private:
    TReadWriteMutex& fMutex;
};

}  // namespace varn
