#include "headers/HeaderCollectionSeams.h"

#include "headers/HeaderTrees.h"

#include <atomic>

namespace varn {

namespace {

std::atomic<HeaderCollectionCalls*> gCalls{nullptr};

}  // namespace

HeaderCollectionCalls::~HeaderCollectionCalls() = default;

bool HeaderCollectionCalls::RepairedMissingData(CFileSet*)
{
    return false;
}

HeaderCollectionCalls& GetHeaderCollectionCalls()
{
    static TreeCollectionCalls calls;
    HeaderCollectionCalls* installed = gCalls.load(std::memory_order_acquire);
    return installed ? *installed : calls;
}

HeaderCollectionCalls* SetHeaderCollectionCalls(HeaderCollectionCalls* calls)
{
    return gCalls.exchange(calls, std::memory_order_acq_rel);
}

}  // namespace varn
