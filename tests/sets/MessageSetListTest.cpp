/*
 * Checks how the list of message sets is read from its text file, repaired, and written back. A
 * typical test puts hand-built lines in the file, opens the list through the shared fixture, then
 * compares the in-memory sets and the raw file text. The global gMessageSets carries state from
 * step to step, while the standard boxes are reached through their own static pointers. Since
 * opening, committing and closing can each write the file, the point at which a test takes its
 * text matters.
 */
#include "sets/CMessageSetList.h"

#include "sets/CMessageSet.h"
#include "sets/SetsFixture.h"

#include <gtest/gtest.h>

using namespace varn;
using namespace varn::test;

namespace {

using MessageSetList = SetsTest;

std::string StandardRecords()
{
    // SetRecord returns a line without its newline, so each one is added here. The standard boxes
    // use one number as ID, type and sort ID, for example 5, 5, 5 for Errors.
    return SetRecord(5, '0', 5, 5, 0, "Errors", "Errors") + "\n" + SetRecord(2, '0', 2, 2, 0, "Drafts", "Drafts") +
           "\n" + SetRecord(3, '0', 3, 3, 0, "Sent", "Sent") + "\n" + SetRecord(1, '0', 1, 1, 0, "Inbox", "Inbox") +
           "\n";
}

CMessageSet* AddArchive(const char* name)
{
    // The set is allocated through the list and handed to it by AddObject, so the tests keep using
    // the pointer but do not free it.
    auto* set = new (gMessageSets) CMessageSet(gMessageSets);
    set->SetType(kSetTypeArchive);
    set->setValue(kPropSetName, 'cstr', name);
    set->setValue(kPropFileBaseName, 'cstr', name);
    // Sort IDs grow with the count, so sets keep the order in which they were added: with an empty
    // list the first gets 20, the next 21.
    std::int16_t sortID = std::int16_t(20 + gMessageSets->GetCount());
    set->setValue(kPropSortID, 'shor', &sortID);
    gMessageSets->AddObject(set);
    return set;
}

}  // namespace

TEST_F(MessageSetList, AMissingFileIsMadeWithErrorsDraftsAndSent)
{
    Open();
    const std::vector<std::string> lines = Lines();
    // Five header lines plus three records make eight.
    ASSERT_EQ(lines.size(), 8u) << FileText();
    EXPECT_EQ(lines[0], "11");
    EXPECT_EQ(lines[4], "00000000\t00000000\t00000000\t00000000\t");
    // Sixteen characters cover the eight-digit ID, the one-character state, the four-digit type
    // and a tab after each.
    EXPECT_EQ(lines[5].substr(0, 16), "00000005\t0\t0005\t");
    EXPECT_EQ(lines[6].substr(0, 16), "00000002\t0\t0002\t");
    EXPECT_EQ(lines[7].substr(0, 16), "00000003\t0\t0003\t");
    EXPECT_NE(lines[6].find("\tDrafts\tDrafts\t"), std::string::npos);

    // The first rewrite adds the Inbox after them; a forced commit with
    // nothing changed rewrites nothing.
    gMessageSets->CommitChanges(true);
    EXPECT_EQ(Lines().size(), 8u);
    // A changed count makes the list dirty, which the forced commit needs before it rewrites the
    // file. The Inbox then becomes the ninth line.
    const std::int32_t one = 1;
    COutgoingSet::sOutbox->setValue(kPropFirstCount, 'long', &one);
    gMessageSets->CommitChanges(true);
    const std::vector<std::string> compacted = Lines();
    ASSERT_EQ(compacted.size(), 9u);
    EXPECT_EQ(compacted[8].substr(0, 16), "00000001\t0\t0001\t");
    EXPECT_TRUE(ErrorEntries().empty());
}

TEST_F(MessageSetList, SetsSurviveAReopenInSortOrder)
{
    Open();
    AddArchive("First");
    AddArchive("Second");
    Reopen();
    ASSERT_EQ(gMessageSets->GetCount(), 2);
    // GetObject counts from 1, not 0.
    EXPECT_STREQ(static_cast<CMessageSetBase*>(gMessageSets->GetObject(1))->GetSetName().c_str(), "First");
    EXPECT_STREQ(static_cast<CMessageSetBase*>(gMessageSets->GetObject(2))->GetSetName().c_str(), "Second");
    // Standard boxes stay outside the array.
    EXPECT_EQ(gMessageSets->GetObjectByID(5), nullptr);
    EXPECT_NE(CErrorSet::sErrorSet.load(), nullptr);
}

TEST_F(MessageSetList, AVersion8FileIsReadAndRewrittenAsVersion11)
{
    // The record's last four numbers are first 1, second 2, marked 0 and third 3. The header's
    // totals line puts marked first, so it must read 0, 1, 2, 3 after the upgrade.
    WriteText(ListFile(), SetListHeader(8, 1, 20, false) + StandardRecords() +
                              SetRecord(20, '0', 6, 20, 0, "Old", "Old", 1, 2, 0, 3) + "\n");
    Open();
    ASSERT_EQ(gMessageSets->GetCount(), 1);
    const std::vector<std::string> lines = Lines();
    EXPECT_EQ(lines[0], "11");
    EXPECT_EQ(lines[4], "00000000\t00000001\t00000002\t00000003\t");
    EXPECT_EQ(gMessageSets->GetThirdTotal(), 3);
}

TEST_F(MessageSetList, UnreadableLinesAreDroppedOnlyAfterACopyIsKept)
{
    WriteText(ListFile(), SetListHeader(11, 1, 20) + StandardRecords() + "00000009\t0\t0004\tjunk\t\n" +
                              "no tabs at all\n" + SetRecord(20, '0', 6, 20, 0, "Kept", "Kept") + "\n");
    // Taken before Open, because opening rewrites the file without the bad lines. The kept copy
    // must equal the whole earlier file, not just the dropped lines.
    const std::string original = FileText();
    Open();
    EXPECT_EQ(gMessageSets->GetCount(), 1);
    EXPECT_EQ(FileText().find("junk"), std::string::npos);
    EXPECT_EQ(FilesStartingWith("MessageSetList.damaged-"), 1);
    EXPECT_EQ(ReadText(gMessageSets->GetDroppedRecordsCopy()), original);
}

TEST_F(MessageSetList, FiveDamagedUserRecordsAreToleratedSixEndTheRead)
{
    for (int damaged : {5, 6}) {
        std::string text = SetListHeader(11, 1, 40) + StandardRecords();
        // State '7' is neither live nor deleted, so each of these records counts as damaged. The
        // good record comes last, so it is loaded only if the read survives them all: with five
        // the count is 1, with six it is 0.
        for (int i = 0; i < damaged; ++i)
            text += SetRecord(21 + i, '7', 6, 21 + i, 0, "Bad", "Bad") + "\n";
        text += SetRecord(30, '0', 6, 30, 0, "Good", "Good") + "\n";
        WriteText(ListFile(), text);
        CErrorSet::DiscardPendingErrors();
        Open();
        const std::vector<Entry> entries = ErrorEntries();
        if (damaged == 5) {
            EXPECT_EQ(gMessageSets->GetCount(), 1);
            EXPECT_FALSE(gMessageSets->ReadFailed());
            EXPECT_EQ(FileText().find("\tBad\t"), std::string::npos);
        } else {
            EXPECT_EQ(gMessageSets->GetCount(), 0);
            EXPECT_TRUE(gMessageSets->ReadFailed());
            // The file was not touched, and the failure is in the log with
            // the set list's own text.
            EXPECT_EQ(FileText(), text);
            ASSERT_FALSE(entries.empty());
            EXPECT_EQ(entries.back().code, 520);
            EXPECT_EQ(entries.back().subject, "Problem reading subscription list");
        }
        // Closing comes before the last comparison so that a write made on quitting would show up
        // in it.
        CMessageSetBase::Close();
        // Quitting after a failed read writes nothing either.
        if (damaged == 6) {
            EXPECT_EQ(FileText(), text);
        }
        std::filesystem::remove(ListFile());
    }
}

TEST_F(MessageSetList, AfterAFailedReadOnlyTheUsersChangeRewritesTheFile)
{
    // The last record has type 9 and ends after its sort ID, which fails the whole read instead of
    // dropping one line.
    const std::string text = SetListHeader(11, 0, 20) + StandardRecords() + "00000021\t0\t0009\t0015\t\n";
    WriteText(ListFile(), text);
    Open();
    ASSERT_TRUE(gMessageSets->ReadFailed());
    // Neither a forced commit nor a count commit may replace a file that could not be read, and no
    // damaged copy is made yet.
    gMessageSets->CommitChanges(true);
    gMessageSets->CommitCounts();
    EXPECT_EQ(FileText(), text);
    EXPECT_EQ(FilesStartingWith("MessageSetList.damaged-"), 0);

    // Adding a set is a real change, so the file is now replaced, and the unread one is first kept
    // as a damaged copy.
    AddArchive("New");
    EXPECT_EQ(FilesStartingWith("MessageSetList.damaged-"), 1);
    EXPECT_NE(FileText().find("\tNew\tNew\t"), std::string::npos);
}

TEST_F(MessageSetList, ADamagedDraftsRecordGivesADefaultBox)
{
    // Only the sort ID field of Drafts is unreadable. The box falls back to ID 2, sort ID 2 and
    // its standard name, and the bad line is replaced by a well-formed one.
    WriteText(ListFile(), SetListHeader(11, 0, 5) + SetRecord(5, '0', 5, 5, 0, "Errors", "Errors") + "\n" +
                              "00000002\t0\t0002\tXXXX\t\n" + SetRecord(3, '0', 3, 3, 0, "Sent", "Sent") + "\n");
    Open();
    ASSERT_NE(COutgoingSet::sOutbox, nullptr);
    EXPECT_EQ(COutgoingSet::sOutbox->GetID(), 2);
    EXPECT_EQ(COutgoingSet::sOutbox->GetSortID(), 2);
    EXPECT_STREQ(COutgoingSet::sOutbox->GetSetName().c_str(), "Drafts");
    EXPECT_EQ(FileText().find("XXXX"), std::string::npos);
    EXPECT_NE(FileText().find(SetRecord(2, '0', 2, 2, 0, "Drafts", "Drafts")), std::string::npos);
}

TEST_F(MessageSetList, AFolderRecordSurvivesARewrite)
{
    // A folder record has type 8 and fewer fields than an archive. The final search includes the
    // newline, so extra fields at its end would fail the test.
    const std::string folder = "00000021\t0\t0008\t0016\t00000000\t1\t0000\tMy folder\t";
    WriteText(ListFile(), SetListHeader(11, 1, 0x21) + StandardRecords() + folder + "\n");
    Open();
    ASSERT_EQ(gMessageSets->GetCount(), 1);
    gMessageSets->CommitChanges(true);
    Reopen();
    EXPECT_NE(FileText().find(folder + "\n"), std::string::npos);
}

TEST_F(MessageSetList, ARecordOfASearchOrANewerFileIsNotRead)
{
    // The first text is refused for its type 9 record, although that has the same layout as an
    // archive. The second has only standard records and is refused for version 12, one above the
    // version written here.
    for (const std::string& text :
         {SetListHeader(11, 1, 0x21) + StandardRecords() + SetRecord(0x21, '0', 9, 20, 0, "S", "S") + "\n",
          SetListHeader(12, 0, 5) + StandardRecords()}) {
        WriteText(ListFile(), text);
        Open();
        EXPECT_TRUE(gMessageSets->ReadFailed());
        CMessageSetBase::Close();
        EXPECT_EQ(FileText(), text);
    }
}

TEST_F(MessageSetList, CommitsRewriteInPlaceUntilDeletedRecordsPassTwentyFive)
{
    struct Case {
        int deleted;
        bool dirty;
        bool compacted;
    };
    // The limit is tested on both sides: 25 deleted records stay in the file, 26 are removed. The
    // third case shows that even 40 do not cause a rewrite while nothing is dirty.
    for (const Case& c : {Case{25, true, false}, Case{26, true, true}, Case{40, false, false}}) {
        Open();
        CMessageSet* live = AddArchive("Live");
        for (int i = 0; i < c.deleted; ++i)
            AddArchive("Gone");
        // Live has the lowest sort ID and stays at position 1, so deleting position 2 repeatedly
        // removes just the others.
        while (gMessageSets->GetCount() > 1)
            gMessageSets->DeleteObject(2, true);
        if (c.dirty) {
            const std::int32_t one = 1;
            live->setValue(kPropFirstCount, 'long', &one);
        }
        gMessageSets->CommitChanges(false);
        const std::string text = FileText();
        EXPECT_EQ(text.find("\tGone\t") == std::string::npos, c.compacted) << c.deleted;
        if (c.dirty) {
            // The new count must reach the file whether the record was overwritten in place or the
            // whole file was rewritten.
            EXPECT_NE(text.find(SetRecord(live->GetID(), '0', 6, 20, 0, "Live", "Live", 1)), std::string::npos);
        }
        CMessageSetBase::Close();
        // Without this the next case would open the sets left by this one instead of starting with
        // a new list.
        std::filesystem::remove(ListFile());
    }
}

TEST_F(MessageSetList, TotalsCountArchivesAndNotNZBSets)
{
    // The archive has four different counts, so a swapped total would show. The NZB set has type
    // 0x0A and a record of another shape, and must add nothing.
    WriteText(ListFile(), SetListHeader(11, 2, 0x22) + StandardRecords() +
                              SetRecord(0x21, '0', 6, 20, 0, "A", "A", 1, 2, 4, 3) + "\n" +
                              "00000022\t0\t000A\t0015\t00000000\tNZB fields\t\n");
    Open();
    std::int32_t marked = 0;
    std::int32_t first = 0;
    std::int32_t second = 0;
    EXPECT_EQ(gMessageSets->UpdateCounts(), 3);
    gMessageSets->GetCounts(marked, first, second);
    EXPECT_EQ(marked, 4);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
    EXPECT_EQ(gMessageSets->GetThirdTotal(), 3);
}
