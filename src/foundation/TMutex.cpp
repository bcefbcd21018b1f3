#include "foundation/TMutex.h"

#include <cassert>
#include <cerrno>

namespace varn {

TMutex::TMutex(LockRank rank) : fRank(rank)
{
    pthread_mutex_init(&fMutex, nullptr);
}

TMutex::~TMutex()
{
#ifndef NDEBUG
    // A free mutex can be taken at once; a held one (by any thread, this
    // one included) answers EBUSY.
    const int held = pthread_mutex_trylock(&fMutex);
    assert(held != EBUSY && "TMutex destroyed while held");
    if (held == 0)
        pthread_mutex_unlock(&fMutex);
#endif
    pthread_mutex_destroy(&fMutex);
}

}  // namespace varn
