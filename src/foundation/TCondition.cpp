/*
 * Waits on a POSIX condition with the inherited mutex and counts the waiters, so that the
 * destructor can assert none is left.
 */
#include "foundation/TCondition.h"

#include <cassert>

namespace varn {

TCondition::TCondition(LockRank rank) : TMutex(rank)
{
    pthread_cond_init(&fCondition, nullptr);
}

TCondition::~TCondition()
{
    assert(fWaiters == 0 && "TCondition destroyed while threads wait on it");
    pthread_cond_destroy(&fCondition);
}

int TCondition::Wait()
{
    ++fWaiters;
    const int result = pthread_cond_wait(&fCondition, Native());
    --fWaiters;
    return result;
}

}  // namespace varn
