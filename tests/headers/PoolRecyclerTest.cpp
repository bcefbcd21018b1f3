#include "headers/PoolRecycler.h"

#include "TreeTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace varn::test {
namespace {

TEST(PoolRecycler, EqualSharedTextsAreOneCopyUntilTheLastHolderGivesItBack)
{
    TreeList owner;
    PoolRecycler recycler(owner.list.get());
    char* first = recycler.CopySharedString("Winter.Harbour.part01.rar", 14);
    char* second = recycler.CopySharedString("Winter.Harbour", 14);
    char* other = recycler.CopySharedString("Winter.Harbor.", 14);
    EXPECT_STREQ(first, "Winter.Harbour");
    EXPECT_EQ(first, second);
    EXPECT_NE(first, other);
    EXPECT_STREQ(other, "Winter.Harbor.");

    // One holder gives its share back: the other still reads the text.
    recycler.FreeSharedString(first);
    EXPECT_STREQ(second, "Winter.Harbour");
    EXPECT_EQ(recycler.CopySharedString("Winter.Harbour", 14), second);
    recycler.FreeSharedString(second);
    recycler.FreeSharedString(second);

    // The last share gone, the block serves the next request of its size
    // and an equal text is a new copy.
    void* reused = recycler.Allocate(15);
    EXPECT_EQ(reused, static_cast<void*>(second));
    char* again = recycler.CopySharedString("Winter.Harbour", 14);
    EXPECT_STREQ(again, "Winter.Harbour");
    EXPECT_NE(again, second);
    recycler.FreeSharedString(again);
    recycler.FreeSharedString(other);
    recycler.Forget();
}

}  // namespace
}  // namespace varn::test
