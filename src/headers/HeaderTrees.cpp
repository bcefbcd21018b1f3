#include "headers/HeaderTrees.h"

#include "headers/CFileTree.h"
#include "headers/CThreadTree.h"
#include "postprocess/CFileSetList.h"

namespace varn {

std::unique_ptr<HeaderThreadTree> HeaderTrees::MakeThreadTree(CArticleHeaderList& list)
{
    return std::make_unique<CThreadTree>(CThreadTree::kHeaderListBuckets, &list);
}

std::unique_ptr<HeaderFileTree> HeaderTrees::MakeFileTree(CArticleHeaderList& list)
{
    return std::make_unique<CFileTree>(CFileTree::kHeaderListBuckets, &list);
}

std::unique_ptr<HeaderCollectionList> HeaderTrees::MakeCollectionList(CArticleHeaderList& list)
{
    return std::make_unique<CFileSetList>(&list);
}

void InstallHeaderTrees()
{
    static HeaderTrees trees;
    SetHeaderTreeFactory(&trees);
}

}  // namespace varn
