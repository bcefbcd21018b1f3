/*
 * Checks single set records: how a line becomes a set and a line again, and which values are
 * computed from its fields. Some sets are read straight from a line and stay outside the list,
 * which tests parsing alone. Others are added to the list, because parent look-ups and commits
 * work through it. The remaining tests cover damaged lines, parent loops, in-place count updates
 * and names that could upset the file format.
 */
#include "sets/CMessageSet.h"

#include "headers/HeaderMessageSet.h"
#include "sets/SetsFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace varn;
using namespace varn::test;

namespace {

// Opens the list before each test body, since sets are allocated from it. Sets made by ReadArchive
// belong to the fixture and are released in its destructor, which runs before that of the base
// fixture; sets made by AddArchive belong to the list.
class MessageSetRecord : public SetsTest {
protected:
    MessageSetRecord() { Open(); }

    // A new archive of the list read from line (no list membership needed).
    CMessageSet* ReadArchive(std::string line, bool& live, std::int64_t offset = 100)
    {
        auto* set = new (gMessageSets) CMessageSet(gMessageSets);
        set->SetType(kSetTypeArchive);
        // Recorded before Read, which throws on a damaged line, so the set is still released in
        // that case.
        fMade.push_back(set);
        std::int64_t next = 0;
        // Read takes a writable buffer, which is why the line is passed by value. It returns false
        // for a deleted record.
        live = set->Read(line.data(), offset, next);
        return set;
    }
    CMessageSet* AddArchive(const char* name, std::int32_t parent = 0)
    {
        // Unlike a set from ReadArchive, this one joins the list, so its ID can serve as another
        // set's parent. Parent 0 means top level.
        auto* set = new (gMessageSets) CMessageSet(gMessageSets);
        set->SetType(kSetTypeArchive);
        set->setValue(kPropSetName, 'cstr', name);
        set->setValue(kPropFileBaseName, 'cstr', name);
        set->setValue(kPropParentID, 'long', &parent);
        gMessageSets->AddObject(set);
        return set;
    }
    ~MessageSetRecord() override
    {
        for (CMessageSet* set : fMade)
            gMessageSets->DeallocateVarnObject(set);
    }

private:
    std::vector<CMessageSet*> fMade;
};

}  // namespace

TEST_F(MessageSetRecord, ARecordReadsEveryFieldAndWritesBackTheSameLine)
{
    // The base name comes before the set name, and the counts run first, second, marked, third.
    // Their values 1 to 4 differ, so a mix-up of two fields would be noticed.
    const std::string line = SetRecord(0x2A, '0', 6, 0x21, 0x15, "Saved", "Saved things", 1, 2, 3, 4, "101");
    bool live = false;
    CMessageSet* set = ReadArchive(line, live);
    EXPECT_TRUE(live);
    EXPECT_EQ(set->GetID(), 0x2A);
    EXPECT_EQ(set->GetStoredSortID(), 0x21);
    EXPECT_EQ(set->GetParentID(), 0x15);
    EXPECT_STREQ(set->GetSetName().c_str(), "Saved things");
    EXPECT_STREQ(set->GetFileBaseName().c_str(), "Saved");
    EXPECT_EQ(LongValue(*set, kPropFirstCount), 1);
    EXPECT_EQ(LongValue(*set, kPropSecondCount), 2);
    EXPECT_EQ(LongValue(*set, kPropMarkedCount), 3);
    EXPECT_EQ(LongValue(*set, kPropThirdCount), 4);
    EXPECT_TRUE(set->IsPaused());
    EXPECT_EQ(set->GetFileOffset(), 100);

    // Comparing the written text with the input line also checks digit widths and tabs, which the
    // getters above cannot show. Write adds the newline itself.
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    set->Write(out);
    std::rewind(out);
    char buffer[512] = {0};
    const std::size_t got = std::fread(buffer, 1, sizeof buffer - 1, out);
    std::fclose(out);
    EXPECT_EQ(std::string(buffer, got), line + "\n");
}

TEST_F(MessageSetRecord, OddRecordsReadAsTheRulesSay)
{
    bool live = true;
    // Three flags that are not '1' read as false.
    CMessageSet* flags = ReadArchive(SetRecord(30, '0', 6, 20, 0, "A", "A", 0, 0, 0, 0, "YYY"), live);
    bool value = true;
    for (PropertyKey key : {kPropPaused, kPropActive, kPropThreadWindow}) {
        ASSERT_TRUE(flags->getValue(key, 'bool', &value, sizeof value));
        EXPECT_FALSE(value) << key;
    }
    // A deleted record is consumed and not live.
    ReadArchive(SetRecord(31, '1', 6, 20, 0, "B", "B"), live);
    EXPECT_FALSE(live);
    // A state other than '0' or '1', or a missing field, is damage.
    for (std::string bad : {SetRecord(32, '2', 6, 20, 0, "C", "C"), std::string("00000021\t0\t0006\t0014\t")}) {
        // Built by hand rather than with ReadArchive because the thrown error is the expected
        // result. The set is released after the catch, whether or not Read threw.
        auto* set = new (gMessageSets) CMessageSet(gMessageSets);
        std::int64_t next = 0;
        try {
            set->Read(bad.data(), 10, next);
            ADD_FAILURE() << bad;
        } catch (OSErr err) {
            EXPECT_EQ(err, kCorruptErr);
        }
        gMessageSets->DeallocateVarnObject(set);
    }
}

TEST_F(MessageSetRecord, CountsDotAndBadgeFollowTheCountTable)
{
    // A subscription-like count: 3 unread without body, 2 unread with body.
    bool live = false;
    // Second count 2 and third count 3 give 5 unread, while the badge shows just the 2 new ones.
    // Display type 2 gives the third count, and type 1 the unread sum.
    CMessageSet* set = ReadArchive(SetRecord(40, '0', 6, 20, 0, "S", "S", 0, 2, 0, 3), live);
    EXPECT_EQ(LongValue(*set, kPropNewCount), 2);
    EXPECT_EQ(ShortValue(*set, kPropDotIndex), 3);
    EXPECT_EQ(LongValue(*set, kPropUnreadCount), 5);
    EXPECT_EQ(set->GetBadgeString(), "2");
    EXPECT_EQ(set->GetCountForDisplayType(2), 3);
    EXPECT_EQ(set->GetCountForDisplayType(1), 5);

    // With all counts at zero the badge is an empty string, not "0", and the dot index is 1.
    CMessageSet* empty = ReadArchive(SetRecord(41, '0', 6, 21, 0, "E", "E"), live);
    EXPECT_EQ(empty->GetBadgeString(), "");
    EXPECT_EQ(ShortValue(*empty, kPropDotIndex), 1);
    CMessageSet* mail = ReadArchive(SetRecord(42, '0', 6, 22, 0, "M", "M", 7), live);
    EXPECT_EQ(mail->GetBadgeString(), "7");
    EXPECT_EQ(ShortValue(*mail, kPropDotIndex), 2);

    // The new count is computed: it cannot be set.
    const std::int32_t nine = 9;
    EXPECT_FALSE(set->setValue(kPropNewCount, 'long', &nine));
    std::int16_t wrong = 0;
    // Asking for a 'long' property with the type 'shor' is refused, not converted.
    EXPECT_FALSE(set->getValue(kPropFirstCount, 'shor', &wrong, sizeof wrong));
}

TEST_F(MessageSetRecord, ParentsAreFoundByIDAndOwnIDMeansTopLevel)
{
    // Each parent must be added before its child, because the child stores the parent's ID. Movies
    // is two links below News, so its depth is 2 and GetParentOfDepth(2) leads back to News.
    CMessageSet* news = AddArchive("News");
    CMessageSet* binaries = AddArchive("Binaries", news->GetID());
    CMessageSet* movies = AddArchive("Movies", binaries->GetID());
    CString path;
    movies->GetFullPathName(path);
    EXPECT_STREQ(path.c_str(), "News->Binaries->Movies");
    EXPECT_EQ(movies->GetDepth(), 2);
    EXPECT_TRUE(movies->HasParent(news->GetID()));
    EXPECT_EQ(movies->GetParentOfDepth(2), news);

    // Setting the own ID as parent stores 0.
    const std::int32_t own = movies->GetID();
    movies->setValue(kPropParentID, 'long', &own);
    EXPECT_EQ(movies->GetParentID(), 0);

    // A record that names itself as parent is mended by the first look-up.
    bool live = false;
    // Reading keeps the parent ID 77 as it stands. The order of the checks matters, because
    // GetParent then changes the stored value to 0.
    CMessageSet* self = ReadArchive(SetRecord(77, '0', 6, 25, 77, "X", "X"), live);
    EXPECT_EQ(self->GetParentID(), 77);
    EXPECT_EQ(self->GetParent(), nullptr);
    EXPECT_EQ(self->GetParentID(), 0);
}

TEST_F(MessageSetRecord, AFolderCycleEndsEveryParentWalk)
{
    // B can only name A once A has an ID, so the loop is closed by a second step that makes B the
    // parent of A.
    CMessageSet* a = AddArchive("A");
    CMessageSet* b = AddArchive("B", a->GetID());
    const std::int32_t bID = b->GetID();
    a->setValue(kPropParentID, 'long', &bID);
    // With two sets in the list the depth may be at most 3. The unknown ID 12345 below forces a
    // search that finds no match and must still end.
    EXPECT_LE(a->GetDepth(), gMessageSets->GetCount() + 1);
    EXPECT_FALSE(a->HasParent(12345));
    CString path;
    a->GetFullPathName(path);
    EXPECT_LE(std::strlen(path.c_str()), kMaxFullPathName);
}

TEST_F(MessageSetRecord, CountsAreRewrittenInPlaceOnlyAtTheirFixedWidths)
{
    CMessageSet* set = AddArchive("Keep");
    // Adding the set has already written its record, so this text holds a second count of 0. The
    // commit must turn it into 5 without changing the file's length.
    const std::string before = FileText();
    const std::int32_t five = 5;
    set->setValue(kPropSecondCount, 'long', &five);
    gMessageSets->CommitCounts();
    const std::string after = FileText();
    ASSERT_EQ(after.size(), before.size());
    EXPECT_NE(after.find(SetRecord(set->GetID(), '0', 6, set->GetStoredSortID(), 0, "Keep", "Keep", 0, 5)),
              std::string::npos);
    EXPECT_FALSE(set->IsDirty());

    // A record read with short fields is left for the next rewrite.
    bool live = false;
    // This line is readable, but its ID is "2A" instead of "0000002A". Fixed-width counts written
    // over such short fields would run into their neighbours, so WriteCounts refuses and asks for
    // compaction instead.
    std::string shortLine = "2A\t0\t6\t20\t0\t0\t0\t0\t0\t0\t0\t0\t1\t0\tS\tS\t";
    CMessageSet* odd = ReadArchive(shortLine, live);
    EXPECT_TRUE(live);
    EXPECT_FALSE(odd->HasFixedWidthRecord());
    std::FILE* out = std::tmpfile();
    EXPECT_FALSE(odd->WriteCounts(out));
    std::fclose(out);
    EXPECT_TRUE(gMessageSets->IsCompactionRequested());
}

TEST_F(MessageSetRecord, NamesWithControlCharactersCannotBreakTheRecord)
{
    // A tab ends a field and a newline ends a record, so either one inside a name would split the
    // line. Each comes back as a space after the reopen.
    CMessageSet* set = AddArchive("Tab\there\nand line");
    gMessageSets->CommitChanges(true);
    Reopen();
    ASSERT_EQ(gMessageSets->GetCount(), 1);
    auto* read = dynamic_cast<CMessageSet*>(gMessageSets->GetObject(1));
    ASSERT_NE(read, nullptr);
    EXPECT_STREQ(read->GetSetName().c_str(), "Tab here and line");
    EXPECT_TRUE(ErrorEntries().empty());
    (void)set;
}

TEST_F(MessageSetRecord, TheSetsFileNamesStayPlainWhateverTheRecordsBaseName)
{
    // The base name comes from the set list file as it is; the names of the
    // set's files are made from it and never name another folder.
    for (const char* base : {"1S/////aved", ".", "..", "../../x", "a:b/..", "/"}) {
        bool live = false;
        CMessageSet* set = ReadArchive(SetRecord(0x2A, '0', 6, 0x21, 0x15, base, "Saved things"), live);
        // An odd base name is not damage: the record still reads as live, and the name is made
        // plain when a file name is formed.
        ASSERT_TRUE(live) << base;
        for (int kind : {kSetFileKindArticles, kSetFileKindHeaders, kSetFileKindLog, kSetFileKindSettings,
                         kSetFileKindTextFolder}) {
            const std::string name = set->FileNameForKind(kind);
            EXPECT_EQ(name.find('/'), std::string::npos) << base << " " << kind;
            // A name without a leading dot can be neither "." nor "..", so together with the check
            // for slashes it stays inside its own folder.
            EXPECT_NE(name.front(), '.') << base << " " << kind;
        }
    }
}
