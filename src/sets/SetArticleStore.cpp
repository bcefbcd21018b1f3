#include "sets/SetArticleStore.h"

#include "bodies/CArticleObjectList.h"

#include <mutex>

namespace varn {

namespace {

std::mutex gMakerMutex;
SetArticleStoreMaker gMaker;

}  // namespace

SetArticleStore::~SetArticleStore() = default;

SetArticleStoreMaker InstallSetArticleStoreMaker(SetArticleStoreMaker maker)
{
    std::lock_guard<std::mutex> lock(gMakerMutex);
    std::swap(gMaker, maker);
    return maker;
}

std::unique_ptr<SetArticleStore> MakeSetArticleStore(CMessageSet& set)
{
    SetArticleStoreMaker maker;
    {
        std::lock_guard<std::mutex> lock(gMakerMutex);
        maker = gMaker;
    }
    if (maker)
        return maker(set);
    return std::make_unique<CArticleObjectList>(&set);
}

}  // namespace varn
