// A commit clears a header's dirty flag before it reads the fields for the
// record: a change another thread makes while the record is being written
// keeps the header dirty and counted, so the next commit writes it.
#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"

#include "headers/HeaderTestSupport.h"

#include <gtest/gtest.h>

using namespace varn;
using namespace varn::test;

namespace {

// A header whose record writer the test steps through by hand.
struct SteppedHeader : CArticleHeader {
    using CArticleHeader::CArticleHeader;
    using CArticleHeader::SRecordWrite;
};

TEST(HeaderRecordWrite, AChangeWhileTheRecordIsWrittenIsKeptForTheNextCommit)
{
    ScratchFolder folder;
    {
        ListFixture f(folder, kSetTypeSubscription);
        SHeadersListOpen open(f.list.get());
        auto* header = new (f.list.get()) SteppedHeader(f.list.get(), "Poster <p@x>", "Subject", "<m@x>", 3,
                                                        f.set.id, 1, 10, 1234, 1000, "news.example.com alt.test:1");
        f.list->BeginAddingHeaders();
        f.list->AddHeader(header, "");
        f.list->EndAddingHeaders();
        f.list->CommitChanges(true, true, false);
        ASSERT_FALSE(header->IsDirty());

        header->SetLabel(1);
        const std::int32_t counted = f.list->GetDirtyCount();
        ASSERT_GE(counted, 1);
        {
            SteppedHeader::SRecordWrite write(*header);
            // The writer has read label 1; another thread sets label 2.
            header->SetLabel(2);
            write.Written();
        }
        EXPECT_TRUE(header->IsDirty());
        EXPECT_EQ(f.list->GetDirtyCount(), counted + 1);

        // A writer that gives up puts the flag back; one that writes clears
        // it.
        {
            SteppedHeader::SRecordWrite write(*header);
        }
        EXPECT_TRUE(header->IsDirty());
        {
            SteppedHeader::SRecordWrite write(*header);
            write.Written();
        }
        EXPECT_FALSE(header->IsDirty());
        header->SetLabel(3);

        // The commit writes the last change.
        f.list->CommitChanges(true, false, false);
        EXPECT_FALSE(header->IsDirty());
        EXPECT_EQ(f.list->GetDirtyCount(), 0);
    }
    ListFixture again(folder, kSetTypeSubscription);
    SHeadersListOpen open(again.list.get());
    ASSERT_EQ(again.list->GetCount(), 1);
    EXPECT_EQ(again.list->GetArticle(1)->GetLabel(), 3);
}

}  // namespace
