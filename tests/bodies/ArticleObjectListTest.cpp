/*
 * Tests the article list against a real file in a scratch folder: three header lines, then one
 * tab-separated line per article. A test opens a list with IncrementOpenCount, changes it, commits
 * or compacts, and closes it with DecrementOpenCount, often reopening it to see what reached the
 * disk. Some files are written by hand to hold damage. The inode number tells the two ways of
 * saving apart: a write in place keeps it, while a compaction puts a new file under the list's
 * name.
 */
#include "bodies/CArticleObjectList.h"

#include "foundation/LArray.h"
#include "foundation/VarnTypes.h"
#include "store/ErrorLog.h"
#include "platform/MainLoopTimer.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varn {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteAll(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// Builds one article line. The fixed fields and their tabs take 36 bytes, so a record without
// paths is 37 bytes with its line end. Numbers are in hexadecimal: Record(12, '0') starts with
// 0000000C. The count is written as given and not checked against paths, which lets tests make
// false claims; the caller also supplies the tabs that follow each path.
std::string Record(unsigned id, char state, char content = '3', const std::string& paths = "", unsigned count = 0)
{
    char fixed[64];
    std::snprintf(fixed, sizeof fixed, "%08X\t%08X\t%08X\t%04X\t%c\t%c\t", id, 16u, id, count, state, content);
    return std::string(fixed) + paths + "\n";
}

// Builds the three header lines at the widths the list accepts: 1, 17 and 10 characters before
// their line ends. Header(4, 10) gives "3", then 00000004 and 0000000A, then 02, 00 and 0000.
std::string Header(unsigned count, unsigned lastID, int type = 2, int version = 3)
{
    char text[64];
    std::snprintf(text, sizeof text, "%d\n%08X\t%08X\n%02d\t00\t0000\n", version, count, lastID, type);
    return text;
}

// The structure starts zeroed, so a path that cannot be examined gives inode 0.
ino_t InodeOf(const fs::path& path)
{
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_ino;
}

class ArticleObjectListTest : public ::testing::Test {
protected:
    // A list of a set type on "Test.dat" in the scratch folder.
    std::unique_ptr<CArticleObjectList> MakeList(std::int16_t setType = 6)
    {
        auto list = std::make_unique<CArticleObjectList>(nullptr);
        list->SetType(setType);
        list->SetPath(DatPath());
        return list;
    }
    fs::path DatPath() const { return scratch / "Test.dat"; }
    // Adds count articles in one batch.
    static void AddArticles(CArticleObjectList& list, int count)
    {
        list.BeginAddingArticles();
        for (int i = 0; i < count; ++i)
            list.AddArticle(list.NewArticle());
        list.EndAddingArticles();
    }

    test::ScratchFolder scratch;
};

TEST_F(ArticleObjectListTest, NewFileHasTheVersionAndHeaderLinesOfItsKind)
{
    {
        auto outgoing = MakeList(2);
        outgoing->IncrementOpenCount();
        outgoing->DecrementOpenCount();
        // Opening and closing alone is enough to write the header. Set type 2 gets version 4 and
        // type field 03, while set type 7 below gets version 3 and type field 00.
        EXPECT_EQ(ReadAll(DatPath()), "4\n00000000\t00000000\n03\t00\t0000\n");
    }
    // Without this the second list would read the file the first one left instead of making its
    // own.
    fs::remove(DatPath());
    auto subscription = MakeList(7);
    subscription->IncrementOpenCount();
    subscription->DecrementOpenCount();
    EXPECT_EQ(ReadAll(DatPath()), "3\n00000000\t00000000\n00\t00\t0000\n");
}

TEST_F(ArticleObjectListTest, RecordBytesAndThePathListInBothForms)
{
    auto list = MakeList();
    list->IncrementOpenCount();
    const char* record = "00000001\t00000010\t00000001\t0000\t2\t3\t\n";
    CArticleObject* article = list->NewArticle();
    ASSERT_TRUE(article->ReadFromBuffer(record, 0));
    EXPECT_EQ(article->FormatRecord(), record);
    list->BeginAddingArticles();
    list->AddArticle(article);
    list->EndAddingArticles();

    ASSERT_TRUE(article->AddFileURL("/data/file one.jpg"));
    // Adding a path raises the count field from 0000 to 0001 and puts three tabs after the path.
    EXPECT_EQ(article->FormatRecord(), "00000001\t00000010\t00000001\t0001\t2\t3\t/data/file one.jpg\t\t\t\n");
    EXPECT_TRUE(list->GetStringsChanged());
    list->CommitChanges(true, true);
    EXPECT_FALSE(list->GetStringsChanged());
    list->DecrementOpenCount();

    // Read back: the in-memory form reads as one path, and compaction
    // writes the shorter form.
    list->IncrementOpenCount();
    ASSERT_EQ(list->GetCount(), 1);
    CArticleObject* read = list->GetArticle(1);
    ASSERT_EQ(read->GetFileCount(), 1);
    EXPECT_STREQ(read->GetFilePath(0), "/data/file one.jpg");
    list->CompactFile(true);
    // The search text has exactly two tabs between the path and the line end, so the three-tab
    // form made in memory would not match it.
    EXPECT_NE(ReadAll(DatPath()).find("\t/data/file one.jpg\t\t\n"), std::string::npos);
    list->DecrementOpenCount();
    list->IncrementOpenCount();
    EXPECT_EQ(list->GetArticle(1)->GetFileCount(), 1);
    list->DecrementOpenCount();
}

TEST_F(ArticleObjectListTest, ReadingDropsDeadAndDamagedRecordsAndContinuesIDs)
{
    // Of the five lines, IDs 3 and 12 are live. ID 5 has state 5, the mark of a deleted article,
    // and the next two lines are damaged, which makes three dead. ID 12 lies above the last ID of
    // 10 in the header, so the list takes 12 as its last ID and the next article gets 13.
    WriteAll(DatPath(), Header(4, 10) + Record(3, '2') + Record(5, '5') + "00000007\t00000010\t00000007\n" +
                            "\t\t\t\t\t\t\n" + Record(12, '0'));
    auto list = MakeList();
    list->IncrementOpenCount();
    EXPECT_EQ(list->GetCount(), 2);
    EXPECT_EQ(list->GetDeadCount(), 3);
    EXPECT_EQ(list->GetLastID(), 12);
    CArticleObject* added = list->CreateArticleObject(nullptr);
    EXPECT_EQ(added->GetID(), 13);
    list->DecrementOpenCount();
    // The damaged record was dropped by a compaction on unloading; a copy
    // of the file as it was is kept beside it.
    EXPECT_EQ(ReadAll(DatPath()).find("00000007"), std::string::npos);
    EXPECT_TRUE(fs::exists(scratch / "Test.dat.damaged"));
}

TEST_F(ArticleObjectListTest, BadHeaderLinesAndTooManyDamagedRecordsFailTheRead)
{
    std::string damaged;
    // Each damaged line is 18 bytes long, so the later substr(18) removes exactly one of the 501
    // and leaves the 500 that are still accepted.
    for (int i = 0; i < 501; ++i)
        damaged += "0000000A\t00000010\n";
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"version not a number", "x\n00000000\t00000000\n02\t00\t0000\n"},
        {"count line", "3\nzz\n02\t00\t0000\n"},
        {"last ID with top bit", "3\n00000000\t80000000\n02\t00\t0000\n"},
        {"list type 7", "3\n00000000\t00000000\n07\t00\t0000\n"},
        {"501 damaged records", Header(0, 0) + damaged},
    };
    for (const auto& [name, text] : cases) {
        WriteAll(DatPath(), text);
        auto list = MakeList();
        // The open itself has to throw; ADD_FAILURE is reached only if it returns.
        try {
            list->IncrementOpenCount();
            ADD_FAILURE() << name;
        } catch (OSErr code) {
            EXPECT_EQ(code, kCorruptErr) << name;
        }
        // A failed open must not count as an open, since no DecrementOpenCount follows it.
        EXPECT_FALSE(list->IsOpen()) << name;
    }
    // 500 damaged records still read.
    WriteAll(DatPath(), Header(0, 0) + damaged.substr(18) + Record(1, '0'));
    auto list = MakeList();
    list->IncrementOpenCount();
    EXPECT_EQ(list->GetCount(), 1);
    list->DecrementOpenCount();
}

// A state or content field that is no digit makes the record damaged: read
// as live, it was written back with a byte that cut it, and lost on the
// next reading.  The good record beside it stays through a commit.
TEST_F(ArticleObjectListTest, AStateOrContentThatIsNoDigitIsADamagedRecord)
{
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"empty content", "00000001\t00000010\t00000001\t0000\t0\t\t\n"},
        {"content not a digit", Record(1, '0', 'x')},
        {"state not a digit", Record(1, '~')},
    };
    for (const auto& [name, bad] : cases) {
        SCOPED_TRACE(name);
        WriteAll(DatPath(), Header(2, 2) + bad + Record(2, '0'));
        // The second reading sees the file as the first one committed and closed it. A damaged
        // record that was written back and took its good neighbour with it would show only then.
        for (int reading = 0; reading < 2; ++reading) {
            auto list = MakeList();
            list->IncrementOpenCount();
            EXPECT_EQ(list->GetCount(), 1) << "reading " << reading;
            list->CommitChanges(true, true);
            list->DecrementOpenCount();
        }
    }
}

// The header lines are rewritten in place at their written widths: a file
// whose header lines have other widths is refused (a commit would leave
// stray bytes that read as a record, or cut into the first record), and a
// dated copy of it is kept.
TEST_F(ArticleObjectListTest, HeaderLinesOfOtherWidthsAreRefusedAndKept)
{
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"type line longer", "3\n00000001\t00000001\n02\t00\t0000\t\t\t\t\t\t\n"},
        {"count line longer", "3\n00000001\t00000001 \n02\t00\t0000\n"},
        {"count line shorter", "3\n1\t1\n02\t00\t0000\n"},
        {"version line longer", "03\n00000001\t00000001\n02\t00\t0000\n"},
        {"type line shorter", "3\n00000001\t00000001\n2\t0\t0\n"},
    };
    for (const auto& [name, header] : cases) {
        SCOPED_TRACE(name);
        // Removes the copies kept by the case before, so that the count at the end of the loop is
        // for this case alone.
        for (const auto& entry : fs::directory_iterator(scratch.Path()))
            fs::remove_all(entry.path());
        const std::string text = header + Record(1, '0');
        WriteAll(DatPath(), text);
        auto list = MakeList();
        try {
            // The first call is expected to throw. The calls after it run only if the header is
            // accepted, and then report how many records survive a commit and a second reading.
            list->IncrementOpenCount();
            list->CommitChanges(true, false);
            list->DecrementOpenCount();
            list->IncrementOpenCount();
            ADD_FAILURE() << "opened with " << list->GetCount() << " records";
            list->DecrementOpenCount();
        } catch (OSErr code) {
            EXPECT_EQ(code, kCorruptErr);
        }
        EXPECT_FALSE(list->IsOpen());
        EXPECT_EQ(ReadAll(DatPath()), text);
        int copies = 0;
        for (const auto& entry : fs::directory_iterator(scratch.Path())) {
            // The hyphen is part of the prefix, so an undated Test.dat.damaged, the name used when
            // only single records are dropped, would not be counted.
            if (entry.path().filename().string().rfind("Test.dat.damaged-", 0) == 0) {
                ++copies;
                EXPECT_EQ(ReadAll(entry.path()), text);
            }
        }
        EXPECT_EQ(copies, 1);
    }
}

TEST_F(ArticleObjectListTest, PathClaimsAndLineLengthsAreBounded)
{
    // 2,463 paths fill a line of the longest length read.
    std::string paths;
    for (int i = 0; i < 2462; ++i)
        paths += std::string(999, 'p') + "\t";
    const std::string last(680, 'q');
    // The length adds up to 36 bytes of fixed fields, 2,462 paths of 999 bytes with a tab each,
    // 680 bytes for the last path, two tabs and the line end: 2,462,719. The limit therefore
    // includes the line end, and the one extra q in tooLong passes it by a single byte.
    const std::string fits = Record(1, '0', '4', paths + last + "\t\t", 2463);
    ASSERT_EQ(fits.size(), kArticleRecordMaxLine);
    const std::string tooLong = Record(2, '0', '4', paths + last + "q\t\t", 2463);
    // ID 3 claims 65,535 paths but holds two, and ID 2 is a byte too long, so both count as dead.
    // ID 4 comes last to show that reading picks up again at the next line after an overlong one.
    WriteAll(DatPath(), Header(4, 4) + Record(3, '0', '4', "/a\t/b\t\t", 0xFFFF) + fits + tooLong + Record(4, '0'));
    auto list = MakeList();
    list->IncrementOpenCount();
    ASSERT_EQ(list->GetCount(), 2);
    EXPECT_EQ(list->GetArticle(1)->GetID(), 1);
    ASSERT_EQ(list->GetArticle(1)->GetFileCount(), 2463);
    EXPECT_EQ(std::string(list->GetArticle(1)->GetFilePath(2462)), last);
    EXPECT_EQ(list->GetArticle(2)->GetID(), 4);
    EXPECT_EQ(list->GetDeadCount(), 2);
    list->DecrementOpenCount();
}

TEST_F(ArticleObjectListTest, CommitThresholdsWriteInPlaceOrCompact)
{
    auto list = MakeList();
    list->IncrementOpenCount();
    AddArticles(*list, 900);
    const std::string before = ReadAll(DatPath());
    const ino_t inode = InodeOf(DatPath());
    // With the first argument false, a commit waits until enough records have changed: 24 leave
    // the file untouched, and the 25th makes the list write.
    for (int i = 1; i <= 24; ++i)
        list->GetArticle(i)->SetState(2);
    list->CommitChanges(false, true);
    EXPECT_EQ(ReadAll(DatPath()), before);
    list->GetArticle(25)->SetState(2);
    list->CommitChanges(false, true);
    const std::string after = ReadAll(DatPath());
    // A changed state takes the same single byte as the old one, so the file changes without
    // growing and keeps its inode.
    EXPECT_EQ(after.size(), before.size());
    EXPECT_NE(after, before);
    EXPECT_EQ(InodeOf(DatPath()), inode);
    EXPECT_EQ(list->GetDirtyCount(), 0);

    // More than 800 dirty records: an open adding batch blocks the
    // compaction, a changed path list compacts even then.
    for (int i = 1; i <= 801; ++i)
        list->GetArticle(i)->SetState(1);
    list->BeginAddingArticles();
    list->CommitChanges(false, true);
    EXPECT_EQ(InodeOf(DatPath()), inode);
    for (int i = 1; i <= 801; ++i)
        list->GetArticle(i)->SetState(0);
    // A new path makes its record longer, which a write over the old bytes cannot hold. That is
    // why this change gets a compaction even while the batch is open.
    list->GetArticle(1)->AddFileURL("/x/y.txt");
    list->CommitChanges(false, true);
    EXPECT_NE(InodeOf(DatPath()), inode);
    list->EndAddingArticles();

    // The inode is taken again because the file was just replaced. A compaction builds its new
    // file while the old one still exists, so the two cannot share a number.
    const ino_t compacted = InodeOf(DatPath());
    for (int i = 1; i <= 801; ++i)
        list->GetArticle(i)->SetState(2);
    list->CommitChanges(false, true);
    EXPECT_NE(InodeOf(DatPath()), compacted);
    list->DecrementOpenCount();
}

TEST_F(ArticleObjectListTest, DeletionsMarkRecordsAndManyDeadCompactOnUnloading)
{
    auto list = MakeList();
    list->IncrementOpenCount();
    AddArticles(*list, 801);
    // The offset has to be read before the deletion, while the article is still in the list. The
    // record's line stays in the file, with only its state byte turned to 5.
    const std::int64_t offset = list->GetArticle(1)->GetRecordOffset();
    list->DeleteArticle(1, true);
    list->FlushFile();
    EXPECT_EQ(ReadAll(DatPath()).substr(std::size_t(offset) + kArticleRecordStateOffset, 1), "5");
    // Later articles move down after each deletion, so index 1 is a new article every time. With
    // the first deletion this makes 800 dead records and one live one, and closing then compacts
    // the file.
    for (int i = 0; i < 799; ++i)
        list->DeleteArticle(1, true);
    EXPECT_EQ(list->GetDeadCount(), 800);
    const ino_t inode = InodeOf(DatPath());
    list->DecrementOpenCount();
    EXPECT_NE(InodeOf(DatPath()), inode);
    list->IncrementOpenCount();
    EXPECT_EQ(list->GetCount(), 1);
    EXPECT_EQ(list->GetDeadCount(), 0);
    list->DecrementOpenCount();
}

TEST_F(ArticleObjectListTest, CompactionUsesAFreeTemporaryName)
{
    // Occupies the usual temporary name, so the compaction has to pick another one and leave this
    // file as it is.
    WriteAll(scratch / kArticleTempSaveName, "taken");
    auto list = MakeList();
    list->IncrementOpenCount();
    AddArticles(*list, 3);
    EXPECT_TRUE(list->CompactFile(true));
    EXPECT_EQ(ReadAll(scratch / kArticleTempSaveName), "taken");
    EXPECT_EQ(list->GetArticle(3)->GetRecordOffset() > 0, true);
    // This commit depends on the record offsets having been moved to the rebuilt file; the
    // reopened list shows whether the state landed in the right record.
    list->GetArticle(3)->SetState(4);
    list->CommitChanges(true, false);
    list->DecrementOpenCount();
    list->IncrementOpenCount();
    EXPECT_EQ(list->GetCount(), 3);
    EXPECT_EQ(list->GetArticle(3)->GetState(), 4);
    list->DecrementOpenCount();
    int entries = 0;
    for (const auto& entry : fs::directory_iterator(scratch.Path()))
        entries += entry.path().filename().string().rfind(kArticleTempSaveName, 0) == 0;
    // The one entry left is the planted file; the compaction's own temporary file has taken the
    // list's name.
    EXPECT_EQ(entries, 1);
}

// Records the entries of the error log.
class RecordingSink : public ErrorLogSink {
public:
    void LogError(std::int16_t, std::int16_t, OSErr, ConstStringPtr message, std::int32_t, std::int32_t,
                  std::int32_t, const char*) override
    {
        // The message is a length-prefixed string: its first byte holds the length and the text
        // starts after it, with no terminator to rely on.
        texts.emplace_back(reinterpret_cast<const char*>(message + 1), message[0]);
    }
    std::vector<std::string> texts;
};

TEST_F(ArticleObjectListTest, FailedCompactionKeepsTheOldFileAndCommitsInPlace)
{
    auto list = MakeList();
    list->IncrementOpenCount();
    AddArticles(*list, 3);
    const std::uint64_t length = fs::file_size(DatPath());
    const ino_t inode = InodeOf(DatPath());
    list->GetArticle(2)->SetState(4);
    // The changed path list is what makes the commit try a compaction, and the longer path makes
    // the rebuilt file exceed the size limit set below.
    list->GetArticle(1)->AddFileURL("/a/path/that/makes/the/rebuilt/file/longer.bin");

    // Files may not grow beyond the list's length: the rebuilt file
    // cannot be written, the in-place writes can.
    RecordingSink sink;
    ErrorLogSink* previous = SetErrorLogSink(&sink);
    // By default this signal ends the process when a write passes the size limit. Ignored, it lets
    // the write fail with an error the list can handle.
    auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit oldLimit{};
    ::getrlimit(RLIMIT_FSIZE, &oldLimit);
    rlimit limit = oldLimit;
    // Only the soft limit is lowered, so the process may raise it again afterwards.
    limit.rlim_cur = length;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    list->CommitChanges(true, true);
    ::setrlimit(RLIMIT_FSIZE, &oldLimit);
    std::signal(SIGXFSZ, oldHandler);
    // The sink is a local object, so the earlier one goes back before the test ends.
    SetErrorLogSink(previous);

    EXPECT_EQ(InodeOf(DatPath()), inode);
    EXPECT_EQ(fs::file_size(DatPath()), length);
    ASSERT_EQ(sink.texts.size(), 1u);
    EXPECT_EQ(sink.texts[0], "Compacting database failed");
    int leftovers = 0;
    for (const auto& entry : fs::directory_iterator(scratch.Path()))
        leftovers += entry.path().filename().string().rfind(kArticleTempSaveName, 0) == 0;
    EXPECT_EQ(leftovers, 0);
    list->DecrementOpenCount();
    // The in-place writes keep the records readable: the first one keeps
    // the path list it had in the file.
    list->IncrementOpenCount();
    ASSERT_EQ(list->GetCount(), 3);
    // The new path could not be stored in place, so article 1 reads back with none, while the
    // one-byte state change of article 2 was kept.
    EXPECT_EQ(list->GetArticle(1)->GetFileCount(), 0);
    EXPECT_EQ(list->GetArticle(2)->GetState(), 4);
    list->DecrementOpenCount();
}

TEST_F(ArticleObjectListTest, OpenSubscriptionListsCommitOnTheTimer)
{
    auto subscription = MakeList(7);
    subscription->IncrementOpenCount();
    // A subscription list, set type 7, has a commit timer while it is open and loses it on
    // closing. The outgoing list of set type 2 gets none from the same calls.
    subscription->CommitChanges(true, true);
    EXPECT_TRUE(subscription->HasCommitTimer());
    subscription->DecrementOpenCount();
    EXPECT_FALSE(subscription->HasCommitTimer());

    fs::remove(DatPath());
    auto outgoing = MakeList(2);
    outgoing->IncrementOpenCount();
    outgoing->CommitChanges(true, true);
    EXPECT_FALSE(outgoing->HasCommitTimer());
    outgoing->DecrementOpenCount();
}

TEST_F(ArticleObjectListTest, ClearingLeavesAnEmptyListWithItsHeader)
{
    auto list = MakeList();
    list->IncrementOpenCount();
    AddArticles(*list, 5);
    list->ClearFile();
    EXPECT_EQ(list->GetCount(), 0);
    EXPECT_EQ(list->GetLastID(), 0);
    // Clearing keeps the three header lines and sets count and last ID back to zero, so numbering
    // starts again at 1.
    EXPECT_EQ(ReadAll(DatPath()), Header(0, 0));
    EXPECT_EQ(list->CreateArticleObject(nullptr)->GetID(), 1);
    list->DecrementOpenCount();
}

// Saving with replace writes the text under the article's ID and leaves no
// older text file of the article behind.
TEST_F(ArticleObjectListTest, ReplacingTheTextLeavesNoOlderTextBehind)
{
    const fs::path texts = scratch / "texts";
    fs::create_directories(texts);
    auto list = MakeList();
    list->SetTextFolder(texts);
    list->IncrementOpenCount();
    CArticleObject* article = list->CreateArticleObject(nullptr);
    // A file of the ID's name makes the first text take the next number.
    const fs::path ofID = texts / (std::to_string(article->GetID()) + ".txt");
    WriteAll(ofID, "stale");
    const std::string first = "old text";
    ASSERT_TRUE(article->SaveTextFile(first.data(), first.size(), false));
    ASSERT_NE(article->GetTextFileNumber(), article->GetID());
    const std::string second = "new text";
    // Replacing writes over the stale file that has the article's ID as its name and removes the
    // numbered file of the first save, which leaves one file in the folder.
    ASSERT_TRUE(article->SaveTextFile(second.data(), second.size(), true));
    EXPECT_EQ(article->GetTextFileNumber(), article->GetID());
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(texts))
        files.push_back(entry.path());
    EXPECT_EQ(files, std::vector<fs::path>{ofID});
    EXPECT_EQ(ReadAll(ofID), second);
    list->DecrementOpenCount();
}

TEST_F(ArticleObjectListTest, IndexSearchesFindArticlesFromAStartAndInsertAtTheEnd)
{
    auto list = MakeList();
    list->IncrementOpenCount();
    AddArticles(*list, 4);
    CArticleObject* third = list->GetArticle(3);
    EXPECT_EQ(list->GetIndexOfWithMutex(third), 3);
    // Indexes count from 1, and the second argument is where the search starts. From 1 or 3 it
    // finds index 3; from 4 it gives 0, as it does not wrap round to earlier entries; a start of 0
    // searches from the beginning.
    EXPECT_EQ(list->FastGetArticleIndex(third, 1), 3);
    EXPECT_EQ(list->FastGetArticleIndex(third, 3), 3);
    EXPECT_EQ(list->FastGetArticleIndex(third, 4), 0);
    EXPECT_EQ(list->FastGetArticleIndex(third, 0), 3);
    EXPECT_EQ(list->GetIndexOfWithMutex(nullptr), 0);
    EXPECT_EQ(list->FetchInsertIndexOf(third, false), IndexLast);
    list->DeleteArticle(3, true);
    // The former fourth article has moved into the deleted one's place.
    EXPECT_EQ(list->GetIndexOf(list->GetArticle(3)), 3);
    list->DecrementOpenCount();
}

// A compaction stopped after its new file is complete but before the swap:
// the list file is the old one, whole, and reads back every record.
struct StopBeforeSwap {
    // _exit ends the process at once, without destructors or exit handlers, so nothing gets the
    // chance to tidy up or finish the swap.
    static void Exit(const fs::path&) { ::_exit(7); }
    static void Fail(const fs::path&) { throw OSErr(kWriteErr); }
};

TEST_F(ArticleObjectListTest, ACompactionStoppedBeforeItsSwapLeavesTheOldListWhole)
{
    auto list = MakeList();
    list->IncrementOpenCount();
    AddArticles(*list, 30);
    list->GetArticle(5)->AddFileURL("/downloads/five.bin");
    list->DeleteArticle(2, true);
    // Looked up by ID because the deletion moved the indexes: index 7 now holds ID 8.
    list->GetArticleByID(7)->SetState(4);
    list->CommitChanges(false, false);  // below the threshold: nothing written
    list->FlushFile();
    const std::string before = ReadAll(DatPath());

    // A process that dies between writing the new file and renaming it.
    // Forked (not re-run), so the child compacts this very list.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "fast");
    // The statement runs in a forked child, so the hook is set only in the child's copy of the
    // list. The parent's list is unchanged and gets its own hook further down.
    EXPECT_EXIT(
        {
            list->SetBeforeSwapHook(&StopBeforeSwap::Exit);
            list->CompactFile(true);
        },
        ::testing::ExitedWithCode(7), "");
    GTEST_FLAG_SET(death_test_style, style);
    EXPECT_EQ(ReadAll(DatPath()), before);
    // The new file was complete; it only never took the list's name.
    EXPECT_GT(fs::file_size(scratch / kArticleTempSaveName), 0u);

    // A failure at the same place in this process: the old file stays in
    // use and the pending changes are written in place.
    RecordingSink sink;
    ErrorLogSink* previous = SetErrorLogSink(&sink);
    list->SetBeforeSwapHook(&StopBeforeSwap::Fail);
    EXPECT_FALSE(list->CompactFile(true));
    list->SetBeforeSwapHook(nullptr);
    SetErrorLogSink(previous);
    EXPECT_EQ(sink.texts, std::vector<std::string>{"Compacting database failed"});
    // The pending state change overwrites a byte of the same width, and the added path is not
    // written, so the length stays the same.
    EXPECT_EQ(ReadAll(DatPath()).size(), before.size());
    list->DecrementOpenCount();

    auto again = MakeList();
    again->IncrementOpenCount();
    ASSERT_EQ(again->GetCount(), 29);
    EXPECT_EQ(again->GetArticleByID(7)->GetState(), 4);  // written in place
    EXPECT_EQ(again->GetArticleByID(2), nullptr);
    again->DecrementOpenCount();
}

}  // namespace
}  // namespace varn
