/*
 * Opens a set list and checks how the fixed boxes come out of it: their ID and sort ID follow from
 * the type in the record, whatever else the record claims, and the Drafts dot is worked out from
 * the counts.
 */
#include "sets/StandardBoxes.h"

#include "sets/SetsFixture.h"

#include <gtest/gtest.h>

using namespace varn;
using namespace varn::test;

namespace {

using StandardBoxes = SetsTest;

}  // namespace

TEST_F(StandardBoxes, RecordsCannotMoveOrRenameTheFixedBoxes)
{
    // Record 9 has type 2 and claims the name Outbox and sort ID 0x30; it comes up as set 2,
    // "Drafts", and the file is rewritten that way on opening.
    WriteText(ListFile(), SetListHeader(11, 0, 9) + SetRecord(9, '0', 2, 0x30, 0, "Outbox", "Outbox") + "\n" +
                              SetRecord(1, '0', 1, 0x44, 0, "Post", "Post") + "\n" +
                              SetRecord(5, '0', 5, 5, 0, "Errors", "Errors") + "\n" +
                              SetRecord(3, '1', 3, 3, 0, "Sent", "Sent") + "\n");
    Open();
    COutgoingSet* drafts = COutgoingSet::sOutbox;
    ASSERT_NE(drafts, nullptr);
    EXPECT_EQ(drafts->GetID(), 2);
    EXPECT_EQ(ShortValue(*drafts, kPropSortID), 2);
    EXPECT_STREQ(drafts->GetSetName().c_str(), "Drafts");
    EXPECT_STREQ(drafts->GetFileBaseName().c_str(), "Drafts");
    EXPECT_NE(FileText().find(SetRecord(2, '0', 2, 2, 0, "Drafts", "Drafts")), std::string::npos);
    // The Inbox keeps its name; its sort ID is its type.
    EXPECT_STREQ(CInboxSet::sInbox->GetSetName().c_str(), "Post");
    EXPECT_EQ(ShortValue(*CInboxSet::sInbox, kPropSortID), 1);
    EXPECT_EQ(ShortValue(*CErrorSet::sErrorSet.load(), kPropSortID), 5);
    // A box cannot be deleted: it stays live and is written back so.
    EXPECT_FALSE(CSentSet::sSentBox->IsDeleted());
    EXPECT_NE(FileText().find(SetRecord(3, '0', 3, 3, 0, "Sent", "Sent")), std::string::npos);
}

TEST_F(StandardBoxes, TheDraftsDotShowsWhatWaits)
{
    Open();
    COutgoingSet* drafts = COutgoingSet::sOutbox;
    EXPECT_EQ(ShortValue(*drafts, kPropDotIndex), 1);
    const std::int32_t two = 2;
    const std::int32_t one = 1;
    // The untouched box shows dot 1. A third count of 2 gives 6, and a marked count of 1 on top of
    // it gives 5, so the marked count goes first.
    drafts->setValue(kPropThirdCount, 'long', &two);
    EXPECT_EQ(ShortValue(*drafts, kPropDotIndex), 6);
    drafts->setValue(kPropMarkedCount, 'long', &one);
    EXPECT_EQ(ShortValue(*drafts, kPropDotIndex), 5);
    std::int32_t wrong = 0;
    EXPECT_FALSE(drafts->getValue(kPropDotIndex, 'long', &wrong, sizeof wrong));
}
