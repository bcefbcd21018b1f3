// Thin wrappers over a POSIX mutex and the two scope guards built on it.
//
// Every TMutex is a plain, non-recursive mutex: a thread that locks a mutex
// it already holds blocks itself, so no code path may lock the same TMutex
// twice.  Lock results are returned unchanged (0 on success); callers that
// cannot act on a failure ignore them.
//
// Each mutex has a lock rank (foundation/LockRank.h, docs/locking.md): a
// thread takes locks in rising rank order, and debug builds report a lock
// taken against that order.  A mutex made without a rank is a leaf, which
// must be released before any other lock is taken.
#pragma once

#include "foundation/LockRank.h"

#include <mutex>
#include <pthread.h>

namespace varn {

class TMutex {
public:
    explicit TMutex(LockRank rank = kLockRankLeaf);
    // Destroying a mutex that someone still holds is a programming error:
    // debug builds assert that it is free.
    ~TMutex();

    TMutex(const TMutex&) = delete;
    TMutex& operator=(const TMutex&) = delete;

    int Lock()
    {
        NoteLockWanted(fRank, this);
        const int result = pthread_mutex_lock(&fMutex);
        if (result == 0)
            NoteLockTaken(fRank, this);
        return result;
    }
    int Unlock()
    {
        // Released first, so that work put off until the thread holds no
        // lock runs with this mutex free.
        const int result = pthread_mutex_unlock(&fMutex);
        NoteLockReleased(this);
        return result;
    }
    // One attempt without waiting: 0 when taken, EBUSY when held.
    int TryLock()
    {
        NoteLockWanted(fRank, this);
        const int result = pthread_mutex_trylock(&fMutex);
        if (result == 0)
            NoteLockTaken(fRank, this);
        return result;
    }

    // The standard library's lockable names, so that std::lock_guard and
    // std::unique_lock work on a TMutex.
    void lock() { Lock(); }
    void unlock() { Unlock(); }
    bool try_lock() { return TryLock() == 0; }

    LockRank Rank() const { return fRank; }
    pthread_mutex_t* Native() { return &fMutex; }

private:
    pthread_mutex_t fMutex;
    LockRank fRank;
};

// A mutex that the thread holding it may take again (the trees' locks: a
// tree operation calls others of the same tree).  Ranked like TMutex;
// re-entry is never an order fault.  Usable with std::lock_guard.
class TRecursiveMutex {
public:
    explicit TRecursiveMutex(LockRank rank = kLockRankLeaf) : fRank(rank) {}
    TRecursiveMutex(const TRecursiveMutex&) = delete;
    TRecursiveMutex& operator=(const TRecursiveMutex&) = delete;

    void lock()
    {
        NoteLockWanted(fRank, this);
        fMutex.lock();
        NoteLockTaken(fRank, this);
    }
    void unlock()
    {
        fMutex.unlock();
        NoteLockReleased(this);
    }
    bool try_lock()
    {
        NoteLockWanted(fRank, this);
        if (!fMutex.try_lock())
            return false;
        NoteLockTaken(fRank, this);
        return true;
    }

    LockRank Rank() const { return fRank; }

private:
    std::recursive_mutex fMutex;
    LockRank fRank;
};

// Holds a mutex for the length of a scope.  UnLock releases it early; the
// destructor then does nothing, so the mutex is never unlocked twice.
class SMutexLock {
public:
    explicit SMutexLock(TMutex& mutex) : fMutex(mutex), fHeld(mutex.Lock() == 0) {}
    ~SMutexLock() { UnLock(); }

    SMutexLock(const SMutexLock&) = delete;
    SMutexLock& operator=(const SMutexLock&) = delete;

    void UnLock()
    {
        if (fHeld) {
            fHeld = false;
            fMutex.Unlock();
        }
    }

private:
    TMutex& fMutex;
    bool fHeld;
};

// Tries a mutex once without waiting.  Callers test IsLocked and skip the
// guarded work when another thread holds the mutex; only a successful try is
// ever unlocked.
class SMutexTryLock {
public:
    explicit SMutexTryLock(TMutex& mutex) : fMutex(mutex), fLocked(mutex.TryLock() == 0) {}
    ~SMutexTryLock() { UnLock(); }

    SMutexTryLock(const SMutexTryLock&) = delete;
    SMutexTryLock& operator=(const SMutexTryLock&) = delete;

    bool IsLocked() const { return fLocked; }

    void UnLock()
    {
        if (fLocked) {
            fLocked = false;
            fMutex.Unlock();
        }
    }

private:
    TMutex& fMutex;
    bool fLocked;
};

}  // namespace varn
