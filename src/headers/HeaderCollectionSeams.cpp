/*
 * Chooses who answers a header's questions about its collection: the installed object, else one
 * shared TreeCollectionCalls.
 */
#include "headers/HeaderCollectionSeams.h"

#include "headers/HeaderContextSlots.h"
#include "headers/HeaderTrees.h"

#include <atomic>

namespace varn {

HeaderCollectionCalls::~HeaderCollectionCalls() = default;

bool HeaderCollectionCalls::RepairedMissingData(CFileSet*)
{
    return false;
}

HeaderCollectionCalls& GetHeaderCollectionCalls()
{
    static TreeCollectionCalls calls;
    HeaderCollectionCalls* installed = gHeaderContextSlots.collectionCalls.load(std::memory_order_acquire);
    // The caller gets a reference without ownership, so an installed object must outlive its use.
    return installed ? *installed : calls;
}

}  // namespace varn
