/*
 * Exercises the list's data file from creation to recovery: opening, appending, marking deletions,
 * compacting, converting an older version and coping with damage. A list is given its path with
 * SetURL, reads the file in IncrementOpenCount and closes it when DecrementOpenCount brings the
 * count back to zero; appends and deletion marks go straight to the file, while edits wait in
 * memory for a rewrite. The tests compare the file's exact bytes with text built by Header and
 * Record, so those two helpers must follow the list's format. Errors on opening or appending reach
 * the caller as exceptions, whereas a failed compaction is logged.
 */
#include "store/CVarnObjectList.h"
#include "store/StoreTestKinds.h"
#include "store/UserDataFiles.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include "support/Thrown.h"

#include <cstdio>

using namespace varn;
using namespace varn::test;
namespace fs = std::filesystem;

using varn::test::Thrown;

namespace {

const std::string kEmptyHeaderV1 = "1\n00000000\t00000000\n00000000\t00000000\n00000000\t00000000\t00000000\n";

// Builds the four header lines: version, then record count and last ID in hex, then two lines of
// zeros. With a one-digit version the first two lines take 20 bytes, which is why tests compare
// substr(0, 20), and the whole header takes 65.
std::string Header(int version, unsigned count, unsigned lastID)
{
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, "%d\n%08X\t%08X\n00000000\t00000000\n00000000\t00000000\t00000000\n",
                  version, count, lastID);
    return buffer;
}

// A version-2 record of the test kind.
std::string Record(unsigned id, const char* name, char state = '0', unsigned order = 0, unsigned value = 0)
{
    // The state character is at offset 9 of a record, after eight hex digits and a TAB; the
    // deletion tests rely on that. Names must stay short, as snprintf cuts off whatever exceeds
    // the buffer.
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, "%08X\t%c\t%s\t%04X\t%08X\tm\t\n", id, state, name, order, value);
    return buffer;
}

// Matches by prefix, so a leftover whose name continues after kCompactorFileName is found too.
bool CompactorFileLeft(const fs::path& folder)
{
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().rfind(kCompactorFileName, 0) == 0)
            return true;
    return false;
}

class ListFile : public ::testing::Test {
protected:
    IsolatedHome home;
    // Must be declared after home, because members are initialised in declaration order and the
    // path is built from it.
    fs::path file = home / "Items";
};

}  // namespace

TEST_F(ListFile, NewFileInTheUserDataFolder)
{
    const fs::path url = UserDataFileURL("Signatures");
    EXPECT_EQ(url, home / "data" / "Varnholt" / "UserData" / "Signatures");
    // The constructor argument is the version the list writes, hence the version 1 header expected
    // below.
    TestList list(1);
    list.SetURL(url);
    list.IncrementOpenCount();
    EXPECT_EQ(ReadText(url), kEmptyHeaderV1);
    EXPECT_TRUE(list.IsFileOpen());
    list.DecrementOpenCount();
    EXPECT_FALSE(list.IsFileOpen());
    EXPECT_EQ(ReadText(url), kEmptyHeaderV1);

    // A file left empty (a crash while it was being made) starts over.
    WriteText(file, "");
    TestList again(1);
    again.SetURL(file);
    again.IncrementOpenCount();
    EXPECT_EQ(ReadText(file), kEmptyHeaderV1);
}

TEST_F(ListFile, RecordsRoundTripAndEditsReachTheFileAtClose)
{
    {
        TestList list;
        list.SetURL(file);
        list.IncrementOpenCount();
        list.AddObject(list.Make("first", 1, 0x11));
        list.BeginAddingObjects();
        list.AddObject(list.Make("second", 2, 0x22));
        list.EndAddingObjects();   // the header takes the new last ID
        EXPECT_EQ(ReadText(file), Header(2, 2, 2) + Record(1, "first", '0', 1, 0x11) + Record(2, "second", '0', 2, 0x22));

        // An edit stays in memory and pending until the file is rewritten.
        const std::int32_t value = 0x99;
        list.Item(1)->setValue(kPropValue, 'long', &value);
        EXPECT_EQ(list.GetPendingChanges(), 1u);
        // Without true, a single pending edit does not cause a rewrite; the close below does.
        list.CommitChanges(false);
        EXPECT_EQ(list.GetPendingChanges(), 1u);
        list.DecrementOpenCount();
    }
    EXPECT_EQ(ReadText(file), Header(2, 2, 2) + Record(1, "first", '0', 1, 0x99) + Record(2, "second", '0', 2, 0x22));

    TestList list;
    list.SetURL(file);
    list.IncrementOpenCount();
    ASSERT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.Item(1)->value, 0x99);
    EXPECT_STREQ(list.Item(2)->GetName().c_str(), "second");
    EXPECT_EQ(list.GetLastID(), 2);
    // Offsets count from the start of the file: the header takes 65 bytes and the first record 34,
    // so the second begins at 99.
    const std::int64_t offset = list.Item(2)->GetFileOffset();
    EXPECT_EQ(ReadText(file).substr(std::size_t(offset), 8), "00000002");

    // Read in one piece, the file gives the same objects.
    TestList whole;
    whole.SetReadWholeFile(true);
    whole.SetURL(file);
    whole.IncrementOpenCount();
    // Reading whole or line by line must not matter, neither for the names nor for the offsets
    // that later in-place writes depend on.
    EXPECT_EQ(whole.Names(), list.Names());
    EXPECT_EQ(whole.Item(2)->GetFileOffset(), list.Item(2)->GetFileOffset());

    // A re-read restores the record as stored.
    list.Item(2)->value = 7;
    list.ReadObject(list.Item(2));
    EXPECT_EQ(list.Item(2)->value, 0x22);
}

TEST_F(ListFile, HeaderLastIDIsCorrectedAfterTheRead)
{
    // Record 9 is deleted: its ID is not handed out again either.
    WriteText(file, Header(2, 2, 2) + Record(7, "a") + Record(9, "b", '1'));
    TestList list;
    list.SetURL(file);
    list.IncrementOpenCount();
    EXPECT_EQ(list.GetLastID(), 9);
    // The count drops to 1 because record 9 is marked deleted, yet its ID still raises the last ID
    // from 2 to 9.
    EXPECT_EQ(ReadText(file).substr(0, 20), "2\n00000001\t00000009\n");
    // Asking for an ID uses it up: no object takes 10, but the close still stores it as the last
    // ID, so it is not given out again.
    EXPECT_EQ(list.GetNewID(), 10);
    list.DecrementOpenCount();
    EXPECT_EQ(ReadText(file), Header(2, 1, 10) + Record(7, "a"));   // the deleted record is gone
}

TEST_F(ListFile, DeletionMarksTheRecordInPlace)
{
    std::string text = Header(2, 30, 30);
    for (unsigned id = 1; id <= 30; ++id)
        text += Record(id, "item");
    WriteText(file, text);
    TestList list;
    list.SetURL(file);
    list.IncrementOpenCount();
    // Two views over the same master show that a deletion made through one of them also reaches
    // the other.
    auto* view = new CVarnObjectList(&list, nullptr);
    auto* sibling = new CVarnObjectList(&list, nullptr);
    for (ArrayIndexT i = 1; i <= list.GetCount(); ++i) {
        view->AddObjectToList(list.GetObject(i));
        sibling->AddObjectToList(list.GetObject(i));
    }

    // Through a view: gone from every list, marked in the master's file.
    CVarnObject* object = view->GetObject(3);
    // Taken before the deletion, while the object is still in the list.
    const std::size_t offset = std::size_t(object->GetFileOffset());
    view->DeleteObject(3, false);
    EXPECT_EQ(list.GetIndexOf(object), 0);
    EXPECT_EQ(sibling->GetIndexOf(object), 0);
    EXPECT_EQ(view->GetCount(), 29);
    // Skips the eight ID digits and the TAB to reach the state. Nothing else may change, so the
    // header still counts 30 records until the file is rewritten.
    text[offset + 9] = '1';
    EXPECT_EQ(ReadText(file), text);
    EXPECT_EQ(list.GetStateWritesSinceFlush(), 1);

    // Every 21st state write flushes the file and its volume.
    for (int n = 2; n <= 20; ++n)
        list.DeleteObject(1, true);
    // One deletion above and 19 in the loop make 20. The 21st resets the counter to 0 and the 22nd
    // brings it to 1, leaving 8 of the 30 objects.
    EXPECT_EQ(list.GetStateWritesSinceFlush(), 20);
    list.DeleteObject(1, true);
    EXPECT_EQ(list.GetStateWritesSinceFlush(), 0);
    list.DeleteObject(1, true);
    EXPECT_EQ(list.GetStateWritesSinceFlush(), 1);
    EXPECT_EQ(sibling->GetCount(), 8);

    // The deleted records disappear at the close.
    list.DecrementOpenCount();
    const std::string after = ReadText(file);
    // IDs 23 to 30 remain, so the count is 8 and the last ID is hex 1E, which is 30.
    EXPECT_EQ(after.substr(0, 20), "2\n00000008\t0000001E\n");
    EXPECT_EQ(after.find("\t1\t"), std::string::npos);
}

TEST_F(ListFile, DamagedRecords)
{
    // Here expected is the error the open must throw, and kept is the number of objects in the
    // list afterwards.
    struct Case {
        const char* what;
        std::vector<std::string> damaged;
        OSErr expected;
        std::size_t kept;
    };
    // The line has 140,029 characters, so it is read as one full piece and a remainder. Neither is
    // a valid record, and each counts as damage.
    const std::string longLine = "00000063\t0\t" + std::string(140000, 'x') + "\t0000\t00000000\tm\t\n";
    // Five damaged records are tolerated and the sixth makes the whole file corrupt. In the last
    // case the long line counts for two, and four short ones bring the total to six.
    const Case cases[] = {
        {"bad state", {"00000010\t2\tname\t0000\t00000000\tm\t\n"}, kNoErr, 2},
        {"line longer than 131,071 characters: two damaged pieces", {longLine}, kNoErr, 2},
        {"five damaged records",
         {"garbage\n", "0000001Z\t0\tn\t0000\t00000000\tm\t\n", "00000011\t0\tn\t0000\t00000000\tm\textra\n",
          "\n", "00000012\t0\tn\t0000\n"},
         kNoErr, 2},
        {"six damaged records", {"a\n", "b\n", "c\n", "d\n", "e\n", "f\n"}, kCorruptErr, 0},
        {"six damaged records counting a long line twice", {longLine, "b\n", "c\n", "d\n", "e\n"}, kCorruptErr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = Header(2, 2, 2) + Record(1, "one");
        for (const std::string& line : c.damaged)
            text += line;
        // A good record after the damage shows that reading goes on past the bad lines.
        text += Record(2, "two");
        WriteText(file, text);

        TestList list;
        list.SetURL(file);
        EXPECT_EQ(Thrown([&] { list.IncrementOpenCount(); }), c.expected);
        // The open count goes up even when the open throws, so the caller must still balance it
        // with DecrementOpenCount.
        EXPECT_EQ(list.GetOpenCount(), 1);
        EXPECT_EQ(std::size_t(list.GetCount()), c.kept);
        // Tolerated damage asks for a compaction, which drops the bad lines at the close. A
        // corrupt file must not ask for one, or the close would replace it with an empty list.
        EXPECT_EQ(list.IsCompactionRequested(), c.expected == kNoErr);
        list.DecrementOpenCount();
        EXPECT_EQ(list.GetOpenCount(), 0);
        EXPECT_FALSE(list.IsFileOpen());
        if (c.expected == kNoErr)
            EXPECT_EQ(ReadText(file), Header(2, 2, 2) + Record(1, "one") + Record(2, "two"));
        else
            EXPECT_EQ(ReadText(file), text);   // byte for byte
    }
}

TEST_F(ListFile, BadHeaders)
{
    const std::string body = Record(1, "one");
    const std::string headers[] = {
        "",   // (an empty file is a new file, see above; this one has a record but no header)
        "1\n00000000\t00000000\n00000000\t00000000\n",                        // line 4 missing
        "x\n00000000\t00000000\n00000000\t00000000\n00000000\t00000000\t00000000\n",
        "2\nFFFFFFFF\t00000000\n00000000\t00000000\n00000000\t00000000\t00000000\n",   // negative count
        "2\n00000000\t00000000\t0\n00000000\t00000000\n00000000\t00000000\t00000000\n",
    };
    // Whatever is wrong with the header, the open throws kCorruptErr, and closing without a write
    // leaves the file as it was.
    for (const std::string& header : headers) {
        SCOPED_TRACE(header);
        WriteText(file, header + body);
        TestList list;
        list.SetURL(file);
        EXPECT_EQ(Thrown([&] { list.IncrementOpenCount(); }), kCorruptErr);
        list.DecrementOpenCount();
        EXPECT_EQ(ReadText(file), header + body);
    }
}

TEST_F(ListFile, OlderVersionIsConvertedDuringTheOpen)
{
    // Version 1 records end after the order field; they have no value and no "m" field.
    WriteText(file, Header(1, 1, 1) + "00000001\t0\told\t0007\t\n" + "00000002\t1\tgone\t0000\t\n");
    TestList list(2);
    list.SetURL(file);
    list.IncrementOpenCount();
    EXPECT_EQ(list.convertedFrom, std::vector<std::int32_t>{1});
    EXPECT_EQ(list.GetFileVersion(), 2);
    // The conversion rewrites the file at once: the missing value becomes 0, the deleted record is
    // dropped, and its ID still raises the last ID from 1 to 2.
    EXPECT_EQ(ReadText(file), Header(2, 1, 2) + Record(1, "old", '0', 7));
    EXPECT_EQ(list.GetDeletedCount(), 0);
}

TEST_F(ListFile, CompactionMovesObjectsToTheirNewRecords)
{
    WriteText(file, Header(2, 3, 3) + Record(1, "a") + Record(2, "b", '1') + Record(3, "c"));
    TestList list;
    list.SetURL(file);
    list.IncrementOpenCount();
    TestItem* added = list.Make("new");
    // Puts the object in the list without a record in the file, so the compaction has to write its
    // first one.
    list.AddObjectNoWrite(added);
    EXPECT_TRUE(list.CompactIfNeeded());
    const std::string text = ReadText(file);
    EXPECT_EQ(text, Header(2, 3, 4) + Record(1, "a") + Record(3, "c") + Record(4, "new"));
    for (ArrayIndexT i = 1; i <= list.GetCount(); ++i) {
        CVarnObject* object = list.GetObject(i);
        // A pending offset left over would mean the object had not been moved to its place in the
        // new file.
        EXPECT_EQ(object->GetPendingOffset(), 0);
        char id[9];
        std::snprintf(id, sizeof id, "%08X", unsigned(object->GetID()));
        EXPECT_EQ(text.substr(std::size_t(object->GetFileOffset()), 8), id);
    }
    // Nothing is deleted or unwritten any more, so a second call has no work and returns false.
    EXPECT_FALSE(list.CompactIfNeeded());
    EXPECT_FALSE(CompactorFileLeft(home.Path()));

    // Deletions go to the new offsets.
    list.DeleteObject(3, true);
    std::string marked = text;
    // The object had no record before the compaction, so this mark lands correctly only if it was
    // given its offset in the new file.
    marked[std::size_t(added->GetFileOffset()) + 9] = '1';
    EXPECT_EQ(ReadText(file), marked);
}

TEST_F(ListFile, FailedCompactionKeepsTheOldFileAndThePendingEdits)
{
    WriteText(file, Header(2, 2, 2) + Record(1, "a") + Record(2, "b"));
    const std::string original = ReadText(file);
    CapturedErrorLog log;
    TestList list;
    list.SetURL(file);
    list.IncrementOpenCount();
    const std::int32_t value = 5;
    list.Item(1)->setValue(kPropValue, 'long', &value);

    // The swap fails, then a record cannot be written.
    list.replaceFailure = kIOErr;
    // A forced commit does not throw when the compaction fails; the error goes to the log, and the
    // list stays usable.
    list.CommitChanges(true);
    list.replaceFailure.reset();
    list.Item(2)->failWrite = true;
    list.CommitChanges(true);
    list.Item(2)->failWrite = false;

    ASSERT_EQ(log.entries.size(), 2u);
    for (const LoggedError& entry : log.entries) {
        EXPECT_EQ(entry.area, kErrorAreaDataFiles);
        EXPECT_EQ(entry.value, 0);
        EXPECT_EQ(entry.message, "Compacting data file failed");
    }
    EXPECT_EQ(log.entries[0].code, kIOErr);
    EXPECT_EQ(log.entries[1].code, kWriteErr);
    EXPECT_EQ(ReadText(file), original);
    EXPECT_FALSE(CompactorFileLeft(home.Path()));
    // Two failed attempts neither lose the edit nor count it twice, and the compaction stays
    // requested. That request is why CommitChanges(false) is enough for the rewrite further down.
    EXPECT_EQ(list.GetPendingChanges(), 1u);
    EXPECT_TRUE(list.IsCompactionRequested());

    // The list keeps working on the old file: deletions land on the old
    // offsets, and the next commit writes the edit.
    list.DeleteObject(2, true);
    std::string marked = original;
    // The header's 65 bytes and the first record's 30 put record 2 at 95, so its state is at 104.
    marked[std::size_t(Header(2, 2, 2).size() + Record(1, "a").size()) + 9] = '1';
    EXPECT_EQ(ReadText(file), marked);
    list.CommitChanges(false);
    // Record 2 is gone, but the last ID stays 2 so that its number is not reused.
    EXPECT_EQ(ReadText(file), Header(2, 1, 2) + Record(1, "a", '0', 0, 5));
    EXPECT_EQ(log.entries.size(), 2u);
}

TEST_F(ListFile, FailedAppendLeavesFileAndListAsTheyWere)
{
    TestList list;
    list.SetURL(file);
    list.IncrementOpenCount();
    list.AddObject(list.Make("a"));
    const std::string before = ReadText(file);
    TestItem* bad = list.Make("bad");
    bad->failWrite = true;
    // Unlike a failed compaction, a failed append is thrown to the caller, and it must leave no
    // partial record behind.
    EXPECT_EQ(Thrown([&] { list.AddObject(bad); }), kWriteErr);
    EXPECT_EQ(list.GetCount(), 1);
    EXPECT_EQ(ReadText(file), before);
    bad->failWrite = false;
    list.AddObject(bad);   // the caller still owns it and may try again
    // The header bytes in front are unchanged: a single append does not update them, whereas
    // EndAddingObjects does.
    EXPECT_EQ(ReadText(file), before + Record(unsigned(bad->GetID()), "bad"));

    TestList closed;
    TestItem* item = closed.Make("x");
    // A list that was never opened has no file to append to. The item stays with the caller, who
    // hands it back to the list that made it.
    EXPECT_EQ(Thrown([&] { closed.AddObject(item); }), kNilPointerErr);
    closed.DeallocateVarnObject(item);
}

TEST_F(ListFile, DamagedFileIsKeptBeforeItsFirstWrite)
{
    // Six bad lines exceed the limit of five, so the good record after them is not loaded either,
    // and the copy made later is what preserves it.
    const std::string damaged = Header(2, 1, 1) + "a\nb\nc\nd\ne\nf\n" + Record(1, "precious");
    WriteText(file, damaged);
    CapturedErrorLog log;
    TestList list;
    list.SetURL(file);
    EXPECT_EQ(Thrown([&] { list.IncrementOpenCount(); }), kCorruptErr);
    // The failed open alone neither touches the file nor logs anything; both wait for the first
    // write.
    EXPECT_EQ(ReadText(file), damaged);
    EXPECT_TRUE(log.entries.empty());

    // The store goes on empty; its first write keeps the original aside.
    list.AddObject(list.Make("new"));
    const fs::path copy = list.GetDamagedCopyPath();
    ASSERT_FALSE(copy.empty());
    EXPECT_EQ(copy.parent_path(), file.parent_path());
    // Just the prefix is checked, because the rest of the copy's name is chosen by the list.
    EXPECT_EQ(copy.filename().string().rfind("Items.damaged-", 0), 0u);
    EXPECT_EQ(ReadText(copy), damaged);
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_EQ(log.entries[0].code, kCorruptErr);
    // The log message names the copy, so a user can find the old data.
    EXPECT_NE(log.entries[0].message.find(copy.filename().string()), std::string::npos);

    list.CommitChanges(true);   // the rewrite holds only the new object ...
    list.DecrementOpenCount();
    EXPECT_EQ(ReadText(copy), damaged);   // ... and the copy is still there, once
    EXPECT_EQ(log.entries.size(), 1u);
}
