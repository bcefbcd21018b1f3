// The trees' locks of a primary header list, taken by a list walk that asks
// the trees about its headers before it takes the list's array mutex: tree
// operations look headers up in the lists while they hold the tree, so the
// trees come first in the program's lock order (docs/locking.md).  A list
// without trees, or trees without locks (test doubles), take nothing.
#pragma once

#include "foundation/TMutex.h"
#include "headers/CArticleHeaderList.h"
#include "headers/CFileTree.h"
#include "headers/HeaderTreeSeams.h"

#include <mutex>

namespace varn {

class STreeLocks {
public:
    explicit STreeLocks(const CArticleHeaderList& list)
    {
        if (HeaderThreadTree* tree = list.GetThreadTree())
            if (TRecursiveMutex* lock = tree->TreeLock())
                fThreadTree = std::unique_lock<TRecursiveMutex>(*lock);
        if (auto* tree = dynamic_cast<CFileTree*>(list.GetFileTree()))
            fFileTree = std::unique_lock<TRecursiveMutex>(tree->GetTreeMutex());
    }

private:
    std::unique_lock<TRecursiveMutex> fThreadTree;
    std::unique_lock<TRecursiveMutex> fFileTree;
};

}  // namespace varn
