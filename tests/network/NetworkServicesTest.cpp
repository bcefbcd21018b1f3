// The network services the engine answers itself, with no windows
// installed: a set's download list cleared and recounted when the network
// manager rebuilds it.
#include "network/NetworkServices.h"

#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "headers/HeaderTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>

using namespace varn;
using namespace varn::test;

TEST(NetworkServices, TheSetsDownloadListIsRecountedFromItsHeadersAndCleared)
{
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeInbox);
    SHeadersListOpen open(f.list.get());
    f.AddHeaders(2);
    CArticleHeaderList& list = *f.list;
    CArticleHeader* first = list.GetArticle(1);
    CArticleHeader* second = list.GetArticle(2);
    first->SetSelected(true);
    second->SetSelected(true);
    auto selected = list.FindSelected();
    list.AddDownloadList(0, selected.get());
    ASSERT_EQ(list.DownloadListCount(), 2);
    NetworkServices services;   // the base the program's services derive from

    // Only the header still queued counts once the totals are recounted.
    first->SetState(kStateMarked);
    services.RecountDownloadList(&f.set);
    std::int64_t toGo = -1;
    std::int64_t done = -1;
    list.GetDownloadListCounts(toGo, done, false);
    EXPECT_EQ(toGo, first->GetNZBFileSize());

    services.ClearDownloadList(&f.set);
    EXPECT_EQ(list.DownloadListCount(), 0);
    list.GetDownloadListCounts(toGo, done, false);
    EXPECT_EQ(toGo, 0);
    EXPECT_EQ(done, 0);
}
