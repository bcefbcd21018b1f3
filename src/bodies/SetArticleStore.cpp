/*
 * Hands out the article store for a message set, from the installed maker or, without one, a
 * CArticleObjectList.
 */
#include "sets/SetArticleStore.h"

#include "bodies/CArticleObjectList.h"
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
        // Copied under the lock but called after it, so a maker may itself install another one.
        std::lock_guard<TMutex> lock(gMakerMutex);
        maker = gMaker;
    }
    if (maker)
        return maker(set);
    return std::make_unique<CArticleObjectList>(&set);
}

}  // namespace varn
