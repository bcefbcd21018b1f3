/*
 * Checks that a header list and its file on disk stay in step while the list is read, changed,
 * compacted, expired and cleared. The tests either write a file by hand or fill a list with
 * headers, hold the list open through a scope object or a direct open count, and compare the
 * file's text with the list's own counts. A write in place keeps the file's inode while a
 * compaction puts a new file under the name, so comparing inodes tells the two apart. Tests of
 * what survives on disk close the first list before a second one opens the same path.
 */
#include "headers/CArticleHeaderList.h"
#include "headers/CArticleHeader.h"
#include "platform/MainThreadQueue.h"
#include "support/Thrown.h"

#include "headers/HeaderTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>
#include <utility>
#include <vector>

using namespace varn;
using namespace varn::test;
using namespace std::chrono_literals;

namespace {

// Identifies the file now under the path, whatever its text. Take the value to compare with after
// the headers are added, so that only the step under test can change it.
ino_t Inode(const std::filesystem::path& path)
{
    // Zeroed first, so that the function does not return an indeterminate value when stat fails.
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_ino;
}

// Cuts four characters out of a record at column 113, two fields of one digit with their tabs. In
// "2\t5\t" the second digit is the state: 5 for a deleted record, 2 after kStateRead, 1 after
// kStateMarked. The record must still be in the file: substr throws std::out_of_range when the
// line is shorter than 113 characters, as the empty line for an absent ID is.
std::string StateOf(const ListFixture& f, std::uint32_t id)
{
    return RecordLine(f.Text(), id).substr(113, 4);
}

// A header file of count records (IDs from 1), the first corruptCount of
// them corrupt and deletedCount more in state 5.
std::string MakeFile(int count, int corruptCount, int deletedCount = 0)
{
    // The header lines carry the number of live records and then the highest ID. For 50 live and
    // 900 deleted records these are 50 and 950. Corrupt records are counted as live here, since
    // only reading them shows what they are.
    std::string text = FileHeaderLines(9, std::uint32_t(count), std::uint32_t(count + deletedCount), 0);
    for (int i = 1; i <= count; ++i) {
        // A corrupt record differs from a good one in a single letter, Z in place of A, so its
        // length and its other fields stay well formed.
        std::string state = i <= corruptCount ? "2\t0\tZ\t0\t0\t0\t0\t0\t" : "2\t0\tA\t0\t0\t0\t0\t0\t";
        text += MakeRecord(std::uint32_t(i), state, "<r" + std::to_string(i) + "@x>");
    }
    // Deleted records take the IDs after the live ones, so no ID occurs twice: with a count of 50
    // they start at 51.
    for (int i = 0; i < deletedCount; ++i)
        text += MakeRecord(std::uint32_t(count + i + 1), "2\t5\tA\t0\t0\t0\t0\t0\t", "<d" + std::to_string(i) + "@x>");
    return text;
}

// A list whose compactions cannot create their new file.
class ListWithoutRoom : public CArticleHeaderList {
public:
    using CArticleHeaderList::CArticleHeaderList;

protected:
    // Fails before any new file exists and leaves the path untouched, so a compaction has nothing
    // to write to and the old file must stay in use.
    OSErr CreateCompactionFile(std::filesystem::path&) override { return kDiskFullErr; }
};

}  // namespace

TEST(HeaderFile, AMissingFileIsCreatedWithItsHeaderLines)
{
    ScratchFolder folder;
    struct Case {
        std::int16_t setType;
        const char* lines;
    };
    // The two types differ in the first field of the third line, 00 against 06. The lines take 2 +
    // 18 + 11 = 31 characters, and the numbers are padded with zeros, so they can grow without
    // moving the records behind them.
    const Case cases[] = {{kSetTypeSubscription, "9\n00000000\t00000000\n00\t00\t0000\n"},
                          {kSetTypeErrors, "9\n00000000\t00000000\n06\t00\t0000\n"}};
    for (const Case& c : cases) {
        // The set type is part of the file name, so the second case does not find the file that
        // the first one made.
        ListFixture f(folder, c.setType, 7, "new" + std::to_string(c.setType) + ".lst");
        SHeadersListOpen open(f.list.get());
        EXPECT_EQ(f.list->GetCount(), 0);
        EXPECT_EQ(f.Text(), c.lines);
        EXPECT_EQ(f.Text().size(), kHeaderLinesLength);
    }
}

TEST(HeaderFile, ARecordLongerThanAChunkIsReadWhole)
{
    // The long record's 40,000 References become a chain of placeholders in
    // the thread tree, built in linear time.
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeSubscription);
    std::string references;
    // The length so far goes into each name, which makes every reference different from the
    // others.
    while (references.size() < 1200000)
        references += " <ref" + std::to_string(references.size()) + "@example.com>";
    // The header lines claim no records at all, so the count checked below can come only from
    // reading the records.
    std::string text = FileHeaderLines(9, 0, 0, 0);
    text += MakeRecord(1, "2\t0\tA\t0\t0\t0\t0\t0\t", "<first@x>", "First", 0, "", references);
    int id = 2;
    // Short records fill the file up to 3 MiB, so the reader has to find its place again after the
    // long one. The loop leaves id one past the last record, hence id - 1 in the checks.
    while (text.size() < 3 * 1024 * 1024) {
        text += MakeRecord(std::uint32_t(id), "2\t0\tA\t0\t0\t0\t0\t0\t", "<n" + std::to_string(id) + "@x>");
        ++id;
    }
    WriteText(f.Path(), text);
    SHeadersListOpen open(f.list.get());
    ASSERT_EQ(f.list->GetCount(), id - 1);
    EXPECT_STREQ(f.list->GetArticle(1)->GetMessageID(), "<first@x>");
    // Finding the last record by its Message-ID shows that the lookup covers records read long
    // after the oversized one.
    EXPECT_EQ(f.list->FindByMessageID("<n" + std::to_string(id - 1) + "@x>"), f.list->GetArticle(id - 1));
    EXPECT_EQ(f.list->GetDeadCount(), 0);
    // References beyond the record's 16-bit length are cut by the next
    // compaction, newest kept.
    EXPECT_TRUE(f.list->IsCompactionNeeded());
    std::string kept = f.list->GetArticle(1)->GetReferences();
    EXPECT_LE(kept.size(), kMaxReferencesLength);
    // The text ends with a whole Message-ID, so the cut did not take away the newest reference.
    EXPECT_EQ(kept.back(), '>');
}

TEST(HeaderFile, UpTo500CorruptRecordsAreSkipped)
{
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeSubscription);
    // 500 of 600 records are corrupt, exactly the limit: the other 100 load, and the skipped ones
    // count as dead, which asks for a compaction to drop them.
    WriteText(f.Path(), MakeFile(600, 500));
    SHeadersListOpen open(f.list.get());
    EXPECT_EQ(f.list->GetCount(), 100);
    EXPECT_TRUE(f.list->IsCompactionNeeded());
    EXPECT_EQ(f.list->GetDeadCount(), 500);
}

TEST(HeaderFile, A501stCorruptRecordFailsTheOpenAndLeavesTheFileAlone)
{
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeSubscription);
    // Many deleted records would make a complete list compact when it closes.
    const std::string original = MakeFile(700, 501, 900);
    WriteText(f.Path(), original);
    // The scope object takes its open count back when the read fails, so the list is left closed
    // and empty.
    EXPECT_EQ(Thrown([&] { SHeadersListOpen open(f.list.get()); }), kCorruptErr);
    EXPECT_EQ(f.list->GetOpenCount(), 0);
    EXPECT_EQ(f.list->GetCount(), 0);
    EXPECT_EQ(f.Text(), original);

    // An open whose read fails part way counts all the same and stays
    // incomplete: closing it writes nothing.
    EXPECT_EQ(Thrown([&] { f.list->IncrementOpenCount(); }), kCorruptErr);
    // A direct IncrementOpenCount keeps its count even though it throws, so the caller still owes
    // a DecrementOpenCount.
    EXPECT_EQ(f.list->GetOpenCount(), 1);
    EXPECT_TRUE(f.list->IsIncomplete());
    // Even a forced commit must write nothing here. The list does not hold all that the file does,
    // and a rewrite from it would lose the rest.
    f.list->CommitChanges(true, true, true);
    f.list->DecrementOpenCount();
    EXPECT_EQ(f.Text(), original);
}

TEST(HeaderFile, AnAbortedReadNeverRewritesTheFile)
{
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeSubscription);
    const std::string original = MakeFile(50, 0, 900);
    WriteText(f.Path(), original);
    // Marks the calling thread as the main one, so the open below runs on a thread that is not.
    platform::MainThreadQueue::SetMainThread();
    OSErr err = kNoErr;
    std::thread worker([&] {
        // The abort is set before the open and on the same thread, so the read is sure to meet it.
        // The main thread looks at err only after the join, so the two never touch it at once.
        f.list->SetAbortLoading();
        err = Thrown([&] { f.list->IncrementOpenCount(); });
    });
    worker.join();
    EXPECT_EQ(err, kNetAbortedErr);
    EXPECT_TRUE(f.list->IsIncomplete());
    f.list->DecrementOpenCount();
    EXPECT_EQ(f.Text(), original);
}

// A file of no bytes is treated like a missing one, not as corrupt: the open succeeds, writes the
// header lines and leaves the list complete.
TEST(HeaderFile, AnEmptyFileIsMadeAFreshHeaderFile)
{
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeSubscription);
    WriteText(f.Path(), "");
    SHeadersListOpen open(f.list.get());
    EXPECT_EQ(f.list->GetOpenCount(), 1);
    EXPECT_EQ(f.Text(), "9\n00000000\t00000000\n00\t00\t0000\n");
    EXPECT_FALSE(f.list->IsIncomplete());
}

TEST(HeaderFile, CommitsWaitWriteInPlaceOrCompactByTheirThresholds)
{
    ScratchFolder folder;
    struct Case {
        int changed;
        const char* expectedState;  // of the first changed header in the file
        bool replaced;
    };
    // With 24 changed headers the commit leaves the file alone, with 25 it patches the records in
    // place, and with 801 it replaces the whole file. The first two cases sit on either side of
    // the lower threshold.
    const Case cases[] = {{24, "2\t0\t", false}, {25, "2\t2\t", false}, {801, "2\t2\t", true}};
    for (const Case& c : cases) {
        ListFixture f(folder, kSetTypeInbox, 7, "mail" + std::to_string(c.changed) + ".lst");
        SHeadersListOpen open(f.list.get());
        f.AddHeaders(900);
        // An inbox list has no commit timer, so nothing but the explicit commit below can write
        // the changes.
        ASSERT_FALSE(f.list->HasCommitTimer());
        const ino_t before = Inode(f.Path());
        for (int i = 1; i <= c.changed; ++i)
            f.list->GetArticle(i)->SetState(kStateRead);
        ASSERT_EQ(f.list->GetDirtyCount(), c.changed);
        // The first argument is false, so the commit is not forced and the thresholds decide. A
        // forced commit would write even a single change.
        f.list->CommitChanges(false, true, false);
        EXPECT_EQ(StateOf(f, 1), c.expectedState) << c.changed;
        // The last changed header is checked as well as the first, so a commit that stops part way
        // would be noticed.
        EXPECT_EQ(StateOf(f, std::uint32_t(c.changed)), c.expectedState) << c.changed;
        EXPECT_EQ(Inode(f.Path()) != before, c.replaced) << c.changed;
        EXPECT_FALSE(f.list->HasCommitTimer());
    }
}

// File posts added in one batch are placed in their series before their
// records are written: the records go out with their series, and ending
// the batch rewrites nothing.
TEST(HeaderFile, FilePostsAddedInABatchAreWrittenWithTheirSeries)
{
    ScratchFolder folder;
    // Kept outside the inner scope, because the list and its headers are gone by the time the file
    // is read again.
    std::vector<std::pair<std::int32_t, std::int8_t>> series;
    {
        ListFixture f(folder, kSetTypeSubscription);
        SHeadersListOpen open(f.list.get());
        const ino_t before = Inode(f.Path());
        f.list->BeginAddingHeaders();
        for (int i = 1; i <= 6; ++i) {
            // Posts 1 to 3 are named "show" and 4 to 6 "other", which gives the batch two
            // different file names to place.
            const std::string name = i <= 3 ? "show" : "other";
            CArticleHeader* header = f.NewHeader(name + " [0" + std::to_string(i) + "/06] - \"" + name + ".part" +
                                                     std::to_string(i) + ".rar\" yEnc",
                                                 "<p" + std::to_string(i) + "@x>", ProgramDate(1000 + i), i);
            header->SetLines(2000);
            f.list->AddHeader(header, "");
        }
        f.list->EndAddingHeaders();
        // The same inode and no pending compaction mean that the records already held their series
        // when they were appended.
        EXPECT_EQ(Inode(f.Path()), before);
        EXPECT_FALSE(f.list->IsCompactionNeeded());
        for (ArrayIndexT i = 1; i <= f.list->GetCount(); ++i) {
            CArticleHeader* header = f.list->GetArticle(i);
            ASSERT_GT(header->GetFileTreeEntryID(), 0);
            series.emplace_back(header->GetFileTreeEntryID(), header->GetFileTreeStatus());
        }
    }
    // Opens the same path with a new list. The scope above has to end first, so that the earlier
    // list has finished with the file.
    ListFixture reread(folder, kSetTypeSubscription);
    SHeadersListOpen open(reread.list.get());
    ASSERT_EQ(std::size_t(reread.list->GetCount()), series.size());
    for (ArrayIndexT i = 1; i <= reread.list->GetCount(); ++i) {
        CArticleHeader* header = reread.list->GetArticle(i);
        // Entries are matched by position, so this also relies on the file keeping the order of
        // the list.
        EXPECT_EQ(header->GetFileTreeEntryID(), series[std::size_t(i - 1)].first) << i;
        EXPECT_EQ(header->GetFileTreeStatus(), series[std::size_t(i - 1)].second) << i;
    }
}

// Headers changed before their records are appended (as an NZB set fills
// its part tables) go out whole: a batch of more of them than the
// compaction threshold ends with the file header written in place, not with
// a rewrite of the whole file, and the file reads back to every header.
TEST(HeaderFile, ABatchOfChangedNewHeadersIsAppendedWithoutARewrite)
{
    ScratchFolder folder;
    constexpr int kCount = 900;
    {
        ListFixture f(folder, kSetTypeSubscription);
        SHeadersListOpen open(f.list.get());
        const ino_t before = Inode(f.Path());
        f.list->BeginAddingHeaders();
        for (int i = 1; i <= kCount; ++i) {
            CArticleHeader* header = f.NewHeader("Subject " + std::to_string(i), "<m" + std::to_string(i) + "@x>",
                                                 ProgramDate(1000 + i), i);
            // The label runs from 1 to 6 and is never 0, so each new header really is changed: i =
            // 5 gives 6 and i = 6 gives 1.
            header->SetLabel(std::int8_t(1 + i % 6));
            ASSERT_TRUE(header->IsDirty());
            f.list->AddHeader(header, "");
            // Appending writes the record with its changes in it, so nothing is left to patch.
            // Were the headers still dirty, 900 of them would make the end of the batch rewrite
            // the file.
            ASSERT_FALSE(header->IsDirty());
        }
        EXPECT_EQ(f.list->GetDirtyCount(), 0);
        f.list->EndAddingHeaders();
        EXPECT_EQ(Inode(f.Path()), before);
        // The file header counts every record.
        EXPECT_EQ(f.Text().substr(0, 11), FileHeaderLines(9, kCount, kCount, 0).substr(0, 11));
    }
    ListFixture reread(folder, kSetTypeSubscription);
    SHeadersListOpen open(reread.list.get());
    ASSERT_EQ(reread.list->GetCount(), kCount);
    for (ArrayIndexT i = 1; i <= kCount; ++i)
        EXPECT_EQ(reread.list->GetArticle(i)->GetLabel(), std::int8_t(1 + i % 6)) << i;
}

TEST(HeaderFile, ANewsListCommitsAgainFiveSecondsAfterEachCommit)
{
    ScratchFolder folder;
    // Declared before the list so that it outlives it, since locals are destroyed in reverse order
    // and the list holds a timer.
    FakeTimerClock clock;
    ListFixture f(folder, kSetTypeSubscription);
    SHeadersListOpen open(f.list.get());
    f.AddHeaders(10);
    ASSERT_TRUE(f.list->HasCommitTimer());
    f.list->GetArticle(3)->SetState(kStateRead);
    // Non-forced commits only note what the timer will do.
    f.list->CommitChanges(false, true, true);
    EXPECT_EQ(StateOf(f, 3), "2\t0\t");
    // The compaction asked for is remembered, not carried out. It stays pending until the timer
    // fires, which clears it.
    EXPECT_TRUE(f.list->IsCompactionNeeded());

    // The timer stays quiet at 4999 ms and fires at exactly 5000 ms.
    EXPECT_EQ(clock.AdvanceAndFire(4999ms), 0u);
    EXPECT_EQ(clock.AdvanceAndFire(1ms), 1u);
    EXPECT_EQ(StateOf(f, 3), "2\t2\t");
    EXPECT_FALSE(f.list->IsCompactionNeeded());
    EXPECT_TRUE(f.list->HasCommitTimer());

    f.list->GetArticle(4)->SetState(kStateMarked);
    EXPECT_EQ(clock.AdvanceAndFire(5s), 1u);
    EXPECT_EQ(StateOf(f, 4), "2\t1\t");
    // The timer fires and sets itself again even when nothing has changed since the last commit.
    EXPECT_EQ(clock.AdvanceAndFire(5s), 1u);
    EXPECT_TRUE(f.list->HasCommitTimer());
}

TEST(HeaderFile, DeletedRecordsAreMarkedAtOnceAndCountTowardsCompaction)
{
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeInbox);
    SHeadersListOpen open(f.list.get());
    f.AddHeaders(1000);
    // Taken before the deletion, after which position 1 holds another header.
    const std::int32_t firstID = f.list->GetArticle(1)->GetID();
    f.list->DeleteArticle(1, false, true, true);
    EXPECT_EQ(StateOf(f, std::uint32_t(firstID)), "2\t5\t");
    EXPECT_EQ(f.list->GetDeadCount(), 1);
    // More than 799 dead records are needed. At 799 nothing is compacted; the 800th leaves 200
    // live headers, the threshold drops to 0 and compaction is due.
    EXPECT_EQ(f.list->GetCompactThreshold(), 799);
    while (f.list->GetDeadCount() < 799)
        f.list->DeleteArticle(1, false, true, true);
    EXPECT_FALSE(f.list->WillCompactOnDecrement());
    EXPECT_FALSE(f.list->CompactIfNeeded(false));
    f.list->DeleteArticle(1, false, true, true);
    EXPECT_EQ(f.list->GetCompactThreshold(), 0);
    EXPECT_TRUE(f.list->WillCompactOnDecrement());
    EXPECT_TRUE(f.list->CompactIfNeeded(false));
    EXPECT_EQ(f.list->GetDeadCount(), 0);
    // Compaction leaves the deleted record out, so its ID no longer has a line in the file.
    EXPECT_EQ(RecordLine(f.Text(), std::uint32_t(firstID)), "");
    // Records keep being patched at their new offsets.
    CArticleHeader* header = f.list->GetArticle(5);
    // The records in front of this one are gone, so its place in the file has moved. A patch at
    // the old offset would damage another record.
    header->SetState(kStateRead);
    f.list->CommitChanges(true, true, false);
    EXPECT_EQ(StateOf(f, std::uint32_t(header->GetID())), "2\t2\t");
    // C8 is 200, the headers left, and 3E8 is 1000, the highest ID, which compaction does not
    // renumber.
    EXPECT_EQ(f.Text().substr(0, 20), "9\n000000C8\t000003E8\n");
}

TEST(HeaderFile, AFailedCompactionKeepsTheFileAndWritesWhatItCan)
{
    ScratchFolder folder;
    CapturedErrors errors;
    TestServices services;
    TestMessageSet set(33, kSetTypeSubscription, folder / "h.lst");
    ListWithoutRoom list(&set, nullptr);
    // Built without the usual fixture because the list is of a special class, so the set has to be
    // pointed at it by hand.
    set.list = &list;
    {
        SHeadersListOpen open(&list);
        list.BeginAddingHeaders();
        for (int i = 0; i < 5; ++i)
            list.AddHeader(new (&list) CArticleHeader(&list, "a@b", ("S" + std::to_string(i)).c_str(),
                                                      ("<c" + std::to_string(i) + "@x>").c_str(), 1, 33, i, 1, 1,
                                                      100, nullptr),
                           "");
        list.EndAddingHeaders();
        const ino_t before = Inode(set.file);
        // A state is one digit and can be patched in place without the new file. The longer From
        // text on header 4 cannot, so it depends on the compaction that fails.
        list.GetArticle(2)->SetState(kStateRead);
        list.GetArticle(4)->SetFrom("Someone else <s@x>");
        list.CommitChanges(true, true, false);
        EXPECT_EQ(Inode(set.file), before);
        const std::string text = ReadText(set.file);
        EXPECT_EQ(RecordLine(text, 2).substr(113, 4), "2\t2\t");
        EXPECT_EQ(RecordLine(text, 4).find("Someone else"), std::string::npos);
        // The need for compaction stays noted, so the From change that could not be written is
        // still waiting for a later try.
        EXPECT_TRUE(list.IsCompactionNeeded());
        // Stops the test here when no error was reported, since the next lines read the first
        // entry.
        ASSERT_GE(errors.entries.size(), 1u);
        EXPECT_EQ(errors.entries[0].code, kDiskFullErr);
        EXPECT_EQ(errors.entries[0].message, "Compacting header file failed");
        EXPECT_EQ(errors.entries[0].setID, 33);
        EXPECT_EQ(errors.entries[0].area, 3);
        list.StopCommitTimer();
    }
    EXPECT_TRUE(std::filesystem::exists(set.file));
}

TEST(HeaderFile, ExpiryOnLoadDeletesOldHeaders)
{
    ScratchFolder folder;
    const ProgramDate now = GetCurrentDate();
    const ProgramDate old = now - 10 * kSecondsPerDay;
    const ProgramDate recent = now - 1 * kSecondsPerDay;
    struct Case {
        std::int16_t setType;
        std::int16_t days;
        bool withBody;
        int remaining;
    };
    // Headers: old without body, old with body, recent without, recent with.
    const Case cases[] = {
        {kSetTypeSubscription, -1, false, 4}, {kSetTypeSubscription, 5, false, 3},
        {kSetTypeSubscription, 5, true, 2},   {kSetTypeNZB, 5, true, 4},
        {kSetTypeSubscription, -5, true, 4},  {kSetTypeSubscription, 32000, true, 4},
        {kSetTypeSubscription, 0, true, 0},   {kSetTypeInbox, 5, true, 4},
    };
    // Numbers the files, because several cases share a set type and each must start without a
    // file.
    int n = 0;
    for (const Case& c : cases) {
        ListFixture f(folder, c.setType, 7, "exp" + std::to_string(n++) + ".lst");
        {
            SHeadersListOpen open(f.list.get());
            f.list->BeginAddingHeaders();
            const ProgramDate dates[] = {old, old, recent, recent};
            for (int i = 0; i < 4; ++i) {
                CArticleHeader* header = f.NewHeader("S" + std::to_string(i), "<e" + std::to_string(i) + "@x>",
                                                     dates[i]);
                // Odd positions get a body, which together with the dates gives the four
                // combinations in the order listed above.
                if (i % 2)
                    header->SetContent(kContentDecodedFile);
                f.list->AddHeader(header, "");
            }
            f.list->EndAddingHeaders();
        }
        // Set only after the file has been built and closed, so that expiry happens in the second
        // open alone.
        f.set.keepDays = c.days;
        f.set.expireWithBody = c.withBody;
        SHeadersListOpen open(f.list.get());
        EXPECT_EQ(f.list->GetCount(), c.remaining) << c.setType << " " << c.days << " " << c.withBody;
        // Expired headers leave the list, but their records stay in the file as dead ones.
        EXPECT_EQ(f.list->GetDeadCount(), 4 - c.remaining);
        // In this case only the old header without a body was deleted, so its record with ID 1
        // must carry state 5.
        if (c.remaining == 3) {
            EXPECT_EQ(StateOf(f, 1), "2\t5\t");
        }
    }
}

TEST(HeaderFile, ClearingLeavesOnlyTheHeaderLines)
{
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeSubscription);
    SHeadersListOpen open(f.list.get());
    f.AddHeaders(20);
    auto* child = new CArticleHeaderList(&f.set, f.list.get());
    // The child refers to the same header as its parent, so clearing the parent has to empty the
    // child too, or it would keep a header that is gone.
    child->AddArticle(f.list->GetArticle(3));
    f.list->ClearFile();
    EXPECT_EQ(f.list->GetCount(), 0);
    EXPECT_EQ(child->GetCount(), 0);
    EXPECT_EQ(f.Text(), "9\n00000000\t00000000\n00\t00\t0000\n");
    f.AddHeaders(1);
    // Clearing also resets the numbering, so the next header gets ID 1 again.
    EXPECT_EQ(f.list->GetArticle(1)->GetID(), 1);
    // The child was made with new and is given up through its parent, not deleted here. Don't use
    // the pointer afterwards.
    f.list->PurgeChild(child);
}

// In a batch, a multi-part header still missing parts gets its record only
// at the end of the batch, and so do the headers after it: the parts that
// arrive later in the batch then need no rewrite of the file, the records
// keep the list's order and the file reads back to the same headers, the
// part tables and References included.
TEST(HeaderFile, MultiPartHeadersGainingPartsInABatchAreWrittenOnceAtItsEnd)
{
    ScratchFolder folder;
    constexpr int kPosts = 40;
    std::vector<std::string> messageIDs;
    {
        ListFixture f(folder, kSetTypeSubscription);
        SHeadersListOpen open(f.list.get());
        const ino_t before = Inode(f.Path());
        f.list->BeginAddingHeaders();
        f.list->AddHeader(f.NewHeader("A first plain post", "<plain@x>", 1000, 1), "");
        std::vector<CArticleHeader*> posts;
        for (int i = 1; i <= kPosts; ++i) {
            CArticleHeader* header = f.NewHeader("file" + std::to_string(i) + ".rar (1/3)",
                                                 "<f" + std::to_string(i) + "p1@x>", ProgramDate(1000 + i), i + 1);
            header->CreateParts(3);
            // Only part 1 of 3 is set, so the header is incomplete when it is added and its record
            // has to wait.
            header->SetPart(1, i + 1, 3, 5000, nullptr, ("<f" + std::to_string(i) + "p1@x>").c_str());
            header->SetContent(kContentPartsMissing);
            f.list->AddHeader(header, "");
            posts.push_back(header);
            // The reply is complete, but it comes after the first incomplete header. Writing it at
            // once would put its record ahead of that one and break the order.
            if (i == 1)
                f.list->AddHeader(f.NewHeader("Re: A first plain post", "<reply@x>", 1001, 100), "<plain@x>");
        }
        // The second parts come later in the batch.
        for (int i = 1; i <= kPosts; ++i)
            posts[std::size_t(i - 1)]->SetPart(2, 200 + i, 3, 6000, nullptr,
                                              ("<f" + std::to_string(i) + "p2@x>").c_str());
        f.list->EndAddingHeaders();
        EXPECT_EQ(Inode(f.Path()), before);
        EXPECT_FALSE(f.list->IsCompactionNeeded());
        // Records the order of the list after the batch, which the file has to reproduce.
        for (ArrayIndexT i = 1; i <= f.list->GetCount(); ++i)
            messageIDs.emplace_back(f.list->GetArticle(i)->GetMessageID());
    }
    ListFixture reread(folder, kSetTypeSubscription);
    SHeadersListOpen open(reread.list.get());
    ASSERT_EQ(std::size_t(reread.list->GetCount()), messageIDs.size());
    for (ArrayIndexT i = 1; i <= reread.list->GetCount(); ++i) {
        CArticleHeader* header = reread.list->GetArticle(i);
        EXPECT_EQ(header->GetMessageID(), messageIDs[std::size_t(i - 1)]) << i;
        // The plain post and its reply have no table of three parts, so only their place in the
        // order is checked in this loop.
        if (header->GetPartCount() != 3)
            continue;
        const std::string first = header->GetMessageID();
        std::string second = first;
        // Both names differ in their last five characters only: "<f7p1@x>" becomes "<f7p2@x>".
        second.replace(second.size() - 5, 5, "p2@x>");
        EXPECT_STREQ(header->GetPartMessageIDs(1), first.c_str());
        EXPECT_STREQ(header->GetPartMessageIDs(2), second.c_str());
        // Part 3 never arrived, and the gap must come back as a null pointer, not as an empty
        // name.
        EXPECT_EQ(header->GetPartMessageIDs(3), nullptr);
    }
    CArticleHeader* reply = reread.list->FindByMessageID("<reply@x>");
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reply->GetReferences(), "<plain@x>");
}
