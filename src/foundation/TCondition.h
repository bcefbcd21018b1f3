// A POSIX condition variable that carries its own mutex (the inherited
// TMutex).  A waiter holds that mutex through an SMutexLock on the condition
// and re-tests its predicate in a loop around Wait:
//
//     SMutexLock lock(cond);
//     while (!ready)
//         cond.Wait();
//
// Signalling is done with the mutex held or just after releasing it.  There
// is no timed wait.
#pragma once

#include "foundation/TMutex.h"

namespace varn {

class TCondition : public TMutex {
public:
    explicit TCondition(LockRank rank = kLockRankLeaf);
    // Destroying a condition that threads still wait on is a programming
    // error: debug builds assert that no one waits.
    ~TCondition();

    // Waits with the condition's own mutex, which the caller holds.
    // Returns the POSIX result.
    int Wait();
    // Wakes one waiter / every waiter.  Returns the POSIX result.
    int Signal() { return pthread_cond_signal(&fCondition); }
    int Broadcast() { return pthread_cond_broadcast(&fCondition); }

private:
    pthread_cond_t fCondition;
    int fWaiters = 0;   // changed only with the condition's mutex held
};

}  // namespace varn
