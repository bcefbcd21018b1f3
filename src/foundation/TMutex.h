// Thin wrappers over a POSIX mutex and the two scope guards built on it.
//
// Every TMutex is a plain, non-recursive mutex: a thread that locks a mutex
// it already holds blocks itself, so no code path may lock the same TMutex
// twice.  Lock results are returned unchanged (0 on success); callers that
// cannot act on a failure ignore them.
#pragma once

#include <pthread.h>

namespace varn {

class TMutex {
public:
    TMutex();
    // Destroying a mutex that someone still holds is a programming error:
    // debug builds assert that it is free.
    ~TMutex();

    TMutex(const TMutex&) = delete;
    TMutex& operator=(const TMutex&) = delete;

    int Lock() { return pthread_mutex_lock(&fMutex); }
    int Unlock() { return pthread_mutex_unlock(&fMutex); }
    // One attempt without waiting: 0 when taken, EBUSY when held.
    int TryLock() { return pthread_mutex_trylock(&fMutex); }

    pthread_mutex_t* Native() { return &fMutex; }

private:
    pthread_mutex_t fMutex;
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
