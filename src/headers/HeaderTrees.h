// The trees of a primary header list: a thread tree of 2,048 buckets, a
// file tree of 1,024 and the list of collections.  The program installs
// the factory once at start-up; lists made afterwards thread their headers
// and group their file posts.
#pragma once

#include "headers/HeaderTreeSeams.h"

namespace varn {

class HeaderTrees : public HeaderTreeFactory {
public:
    std::unique_ptr<HeaderThreadTree> MakeThreadTree(CArticleHeaderList& list) override;
    std::unique_ptr<HeaderFileTree> MakeFileTree(CArticleHeaderList& list) override;
    std::unique_ptr<HeaderCollectionList> MakeCollectionList(CArticleHeaderList& list) override;
};

// Installs the program's tree factory (idempotent).
void InstallHeaderTrees();

}  // namespace varn
