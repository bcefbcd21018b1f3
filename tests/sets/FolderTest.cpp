/*
 * Checks how folders are stored in the set list file and what they work out from the sets inside
 * them: badge, unread count, dot and last sort place. FolderRecord builds the line a folder should
 * have and LineOf finds the one the file really holds, so the format is compared as text. Changes
 * reach the file by different routes: CommitDisclosure for the open or closed state, CommitCounts
 * for the sort fields and CommitChanges for the display type. Membership runs through the parent
 * ID in each record, and folders can be nested.
 */
#include "sets/CGroupSet.h"

#include "sets/MessageSetWrapper.h"
#include "sets/SetListDoubles.h"
#include "support/Thrown.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace varn;
using namespace varn::test;

namespace {

using Folder = SetsTest;

// Numbers are padded uppercase hex and a tab ends each field, the name included.
// FolderRecord(0x21, '0', 20, 0, '0', "Outer") starts with 00000021, then 0, 0008, 0014 and
// 00000000. The 0000 before the name is the display type. There is no line break; callers that
// write files add it.
std::string FolderRecord(unsigned id, char state, unsigned sortID, unsigned parentID, char expanded,
                         const char* name)
{
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, "%08X\t%c\t0008\t%04X\t%08X\t%c\t0000\t%s\t", id, state, sortID, parentID,
                  expanded, name);
    return buffer;
}

// The line of the file that starts with the record of the ID.
std::string LineOf(const std::vector<std::string>& lines, std::int32_t id)
{
    char prefix[16];
    // The tab is part of the prefix, so the whole ID column has to match. An ID that is not in the
    // file gives an empty string, which fails the comparisons in the tests.
    std::snprintf(prefix, sizeof prefix, "%08X\t", unsigned(id));
    for (const std::string& line : lines)
        if (line.rfind(prefix, 0) == 0)
            return line;
    return {};
}

}  // namespace

TEST_F(Folder, ANewFolderIsWrittenExpandedAndCollapsingRewritesOnlyItsDisclosureCharacter)
{
    Open();
    CGroupSet* folder = AddFolderAt("Binaries", 20);
    const std::string written = LineOf(Lines(), folder->GetID());
    EXPECT_EQ(written, FolderRecord(folder->GetID(), '0', 20, 0, '1', "Binaries"));
    EXPECT_EQ(LongValue(*folder, kPropHeaderCount), 0);

    const std::string before = FileText();
    const bool collapsed = false;
    ASSERT_TRUE(folder->setValue(kPropExpanded, 'bool', &collapsed));
    // Collapsing does not mark the folder dirty, so the new state gets into the file through
    // CommitDisclosure and not as a pending change.
    EXPECT_FALSE(folder->IsDirty());
    EXPECT_EQ(ShortValue(*folder, kPropDisclosureState), 2);
    gMessageSets->CommitDisclosure(folder);

    const std::string after = FileText();
    // Has to hold before the loop below, which reads both texts at the same positions.
    ASSERT_EQ(after.size(), before.size());
    const std::size_t recordStart = before.find(written);
    for (std::size_t i = 0; i < before.size(); ++i) {
        // The single byte that may differ. In the layout of FolderRecord it is the 31st character
        // of the line: 8+1+1+1+4+1+4+1+8+1 = 30 characters come before it.
        if (i != recordStart + kFolderExpandedColumn) {
            ASSERT_EQ(before[i], after[i]) << "byte " << i;
        }
    }
    EXPECT_EQ(after[recordStart + kFolderExpandedColumn], '0');

    // The ID is kept because Reopen loads the sets anew, and the old folder pointer is not used
    // after it.
    const std::int32_t id = folder->GetID();
    Reopen();
    auto* read = dynamic_cast<CGroupSet*>(gMessageSets->GetSetByID(id));
    ASSERT_NE(read, nullptr);
    EXPECT_FALSE(read->IsExpanded());
    EXPECT_EQ(std::string(read->GetSetName().c_str()), "Binaries");
}

TEST_F(Folder, ItsSortFieldsAreRewrittenInPlaceAndItsDisplayTypeByTheNextRewrite)
{
    Open();
    CGroupSet* folder = AddFolderAt("Folder", 20);
    const std::int16_t sortID = 0x41;
    folder->setValue(kPropSortID, 'shor', &sortID);
    EXPECT_TRUE(folder->IsDirty());
    // Enough for a new sort ID: the line shows 0041 and the folder is no longer dirty.
    gMessageSets->CommitCounts();
    EXPECT_FALSE(folder->IsDirty());
    EXPECT_EQ(LineOf(Lines(), folder->GetID()), FolderRecord(folder->GetID(), '0', 0x41, 0, '1', "Folder"));

    const std::int16_t display = 3;
    folder->setValue(kPropFolderDisplayType, 'shor', &display);
    EXPECT_TRUE(folder->IsDirty());
    gMessageSets->CommitChanges(true);
    // The pattern starts at the sort ID, so it also proves that the earlier change, the parent and
    // the open state came through the rewrite.
    EXPECT_NE(LineOf(Lines(), folder->GetID()).find("\t0041\t00000000\t1\t0003\tFolder\t"), std::string::npos)
        << FileText();
}

TEST_F(Folder, ARecordWithAStateOtherThanLiveOrDeletedIsCorrupt)
{
    Open();
    CGroupSet folder(gMessageSets);
    std::string line = FolderRecord(0x30, '2', 20, 0, '1', "Odd");
    std::int64_t next = 0;
    EXPECT_EQ(Thrown([&] { folder.Read(line.data(), 100, next); }), kCorruptErr);

    // The reader hands over the line without its line break.
    std::string deleted = FolderRecord(0x30, '1', 20, 0, '0', "Gone");
    EXPECT_FALSE(folder.Read(deleted.data(), 100, next));
    // A deleted record returns false but still moves the position on, so reading can continue
    // after it. The record has 42 characters, so next is 100 + 42 + 1 = 143, the 1 being the line
    // break.
    EXPECT_EQ(next, 100 + std::int64_t(deleted.size()) + 1);

    std::string missingTab = FolderRecord(0x30, '0', 20, 0, '1', "Cut");
    // Removes the tab that ends the name. A name without it counts as a cut record, not as the
    // last field of the line.
    missingTab.pop_back();
    EXPECT_EQ(Thrown([&] { folder.Read(missingTab.data(), 100, next); }), kCorruptErr);
}

TEST_F(Folder, FoldersInTheFileAreReadWithTheirPlaceInTheTree)
{
    // Outer (0x21) holds Inner (0x22), which holds Movies (0x23), tied together by the parent ID
    // in each record.
    WriteText(ListFile(), SetListHeader(11, 3, 0x23) + FolderRecord(0x21, '0', 20, 0, '0', "Outer") + "\n" +
                              FolderRecord(0x22, '0', 21, 0x21, '1', "Inner") + "\n" +
                              SetRecord(0x23, '0', 6, 22, 0x22, "Movies", "Movies") + "\n");
    Open();
    ASSERT_EQ(gMessageSets->GetCount(), 3);
    CMessageSetBase* movies = gMessageSets->GetSetByID(0x23);
    ASSERT_NE(movies, nullptr);
    CString path;
    movies->GetFullPathName(path);
    EXPECT_STREQ(path.c_str(), "Outer->Inner->Movies");
    auto* outer = dynamic_cast<CGroupSet*>(gMessageSets->GetSetByID(0x21));
    ASSERT_NE(outer, nullptr);
    EXPECT_FALSE(outer->IsExpanded());
    EXPECT_EQ(outer->NumChildren(false), 1);
    // With true the count goes down the tree and finds Inner and Movies; with false it stops at
    // Inner.
    EXPECT_EQ(outer->NumChildren(true), 2);
    // The sort ID of Movies, 22, and not that of Inner, 21: the search goes into nested folders.
    EXPECT_EQ(outer->LastChildSortID(), 22);
}

TEST(FolderBadge, TextsOfNumbersAndQueuedBytes)
{
    struct Case {
        std::int64_t number;
        std::int64_t bytes;
        const char* text;
    };
    // Units change one byte above the round value: 1048576 is still "1024 KB" and 1048577 is "1.0
    // MB". The same holds for the dropped decimal above 104857600 and for GB above 1073741824. A
    // zero number or zero bytes leaves out its part of the text.
    const Case cases[] = {
        {0, 0, ""},
        {5, 0, "5"},
        {5, 1048577, "5, 1.0 MB"},
        {5, 1048576, "5, 1024 KB"},
        {0, 1, "0 KB"},
        {0, 104857600, "100.0 MB"},
        {0, 104857601, "100 MB"},
        {0, 1073741824, "1024 MB"},
        {0, 1073741825, "1.00 GB"},
        {0, 5368709120LL, "5.00 GB"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatBadgeText(c.number, c.bytes), c.text) << c.number << " " << c.bytes;
}

TEST_F(Folder, SumsCountEverySetInsideOnceAndNestedFoldersNotAtAll)
{
    Open();
    CGroupSet* outer = AddFolderAt("Outer", 20);
    DownloadingSet* a = AddDownloadingSet(kSetTypeNZB, "A", 0, 0, 21, outer->GetID());
    CGroupSet* inner = AddFolderAt("Inner", 22, outer->GetID());
    DownloadingSet* b = AddDownloadingSet(kSetTypeSubscription, "B", 0, 0, 23, inner->GetID());
    AddArchiveAt("Outside", 24);
    a->badgedNumber = 2;
    a->badgedQueued = 1048577;
    b->badgedNumber = 3;
    const std::int32_t unread = 4;
    b->setValue(kPropSecondCount, 'long', &unread);

    EXPECT_EQ(inner->GetBadgedNumber(), 3);
    // 2 from A and 3 from B. Adding the badge of Inner, which is B's 3 again, would give 8.
    EXPECT_EQ(outer->GetBadgedNumber(), 5);
    EXPECT_EQ(outer->GetBadgedQueued(), 1048577);
    EXPECT_EQ(outer->GetBadgeString(), "5, 1.0 MB");
    b->badgedNumber = 0;
    a->badgedNumber = 0;
    a->badgedQueued = 0;
    EXPECT_EQ(outer->GetBadgeString(), "");

    EXPECT_EQ(LongValue(*outer, kPropUnreadCount), 4);
    // For these keys a folder answers zero; the sum of 4 is reported under kPropUnreadCount.
    for (PropertyKey key = kPropHeaderCount; key <= kPropMarkedCount; ++key)
        EXPECT_EQ(LongValue(*outer, key), 0) << key;
}

TEST_F(Folder, ItsDotIsTheStrongestDotOfTheSetsInside)
{
    Open();
    CGroupSet* folder = AddFolderAt("Folder", 20);
    CMessageSet* news = AddArchiveAt("News", 21, folder->GetID());
    CMessageSet* headers = AddArchiveAt("Headers", 22, folder->GetID());
    const std::int32_t one = 1;
    news->setValue(kPropSecondCount, 'long', &one);
    headers->setValue(kPropThirdCount, 'long', &one);
    // News has a second count and Headers a third, and the second count decides the dot. A first
    // count, set below on the other set, then takes precedence over both.
    EXPECT_EQ(ShortValue(*folder, kPropDotIndex), CMessageSetBase::sNewNewsDotIndex);

    headers->setValue(kPropFirstCount, 'long', &one);
    EXPECT_EQ(ShortValue(*folder, kPropDotIndex), CMessageSetBase::sNewMailDotIndex);

    CGroupSet* empty = AddFolderAt("Empty", 23);
    EXPECT_EQ(ShortValue(*empty, kPropDotIndex), kNoDotIndex);
}

TEST_F(Folder, TheOutlineWrapperRecordsAFoldersDisclosure)
{
    Open();
    CGroupSet* folder = AddFolderAt("Fotos \xC3\xA9t\xC3\xA9", 20);
    CMessageSet* archive = AddArchiveAt("Archive", 21);
    MessageSetWrapper folderRow(folder);
    MessageSetWrapper archiveRow(archive);
    EXPECT_TRUE(folderRow.isGroup());
    EXPECT_FALSE(archiveRow.isGroup());
    EXPECT_EQ(folderRow.name(), "Fotos \xC3\xA9t\xC3\xA9");
    // A wrapper without a set has no name at all, which differs from an empty one.
    EXPECT_FALSE(MessageSetWrapper().name());
    EXPECT_TRUE(folderRow.expanded());
    EXPECT_FALSE(archiveRow.expanded());
    EXPECT_FALSE(archiveRow.isUpdating());

    folderRow.didCollapse();
    // Rows that are not folders get this call too; it must do no harm to an archive.
    archiveRow.didCollapse();
    EXPECT_FALSE(folderRow.expanded());
    EXPECT_FALSE(folder->IsDirty());
    // Written by didCollapse itself, without a commit from the test. Two characters are compared
    // so that the tab shows the column is still one character wide.
    EXPECT_EQ(LineOf(Lines(), folder->GetID()).substr(kFolderExpandedColumn, 2), "0\t");
    folderRow.didExpand();
    EXPECT_EQ(LineOf(Lines(), folder->GetID()).substr(kFolderExpandedColumn, 2), "1\t");
}
