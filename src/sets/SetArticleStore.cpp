/*
 * Keeps one process-wide maker under a mutex and makes stored-article lists through it, answering
 * null while the maker is empty.
 */
#include "sets/SetArticleStore.h"

#include "foundation/TMutex.h"

#include <mutex>

namespace varn {

namespace {

TMutex gMakerMutex;
SetArticleStoreMaker gMaker;

}  // namespace

SetArticleStore::~SetArticleStore() = default;

SetArticleStoreMaker InstallSetArticleStoreMaker(SetArticleStoreMaker maker)
{
    std::lock_guard<TMutex> lock(gMakerMutex);
    std::swap(gMaker, maker);
    return maker;
}

std::unique_ptr<SetArticleStore> MakeSetArticleStore(CMessageSet& set)
{
    SetArticleStoreMaker maker;
    {
        // Copied under the lock but called after it, so making a list does not hold the mutex.
        std::lock_guard<TMutex> lock(gMakerMutex);
        maker = gMaker;
    }
    return maker ? maker(set) : nullptr;
}

}  // namespace varn
