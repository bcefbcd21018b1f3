// Loading a header file with its trees and writing it again: a file that is
// only read stays as it is, a compaction writes whole records exactly as
// they were read, and what the trees find on load goes back to the file.
#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"

#include "headers/HeaderTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <string>
#include <vector>

using namespace varn;
using namespace varn::test;

namespace {

ino_t FileInode(const std::filesystem::path& path)
{
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_ino;
}

// The part entries of a record: bytes and status in hex, the Message-ID
// (a TAB without one) and a blank, for parts 0 to the count.
std::string PartEntries(const std::vector<std::pair<std::uint32_t, const char*>>& parts)
{
    std::string text;
    char numbers[32];
    for (const auto& [bytes, id] : parts) {
        std::snprintf(numbers, sizeof numbers, "%08X\t%08X\t", bytes, 0u);
        text += numbers;
        text += id ? id : "\t";
        text += ' ';
    }
    return text;
}

}  // namespace

// Records that are whole and canonical (every References text the chain of
// its thread, the fields at their widths) come out of a compaction byte for
// byte as they went in, and every header learns where its record now is.
TEST(HeaderFileLoad, ACompactionWritesWholeRecordsByteForByteAsTheyWereRead)
{
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeSubscription);
    const std::string state = "2\t0\tA\t0\t0\t0\t0\t0\t";
    std::string text = FileHeaderLines(9, 6, 9, 0);
    text += MakeRecord(1, state, "<a@x>", "Where to start");
    text += MakeRecord(2, state, "<b@x>", "Re: Where to start", 0, "", "<a@x>");
    text += MakeRecord(3, "2\t1\tC\t0\t0\t0\t0\t0\t", "<c@x>", "Re: Where to start", 0, "", "<a@x> <b@x>");
    text += MakeRecord(5, state, "<d@x>", "Notes on the meeting", 2,
                       PartEntries({{0, nullptr}, {0x1234, "<d1@x>"}, {0x99, nullptr}}));
    text += MakeRecord(7, state, "<e@x>", "Re: Notes on the meeting", 0, "", "<d@x>");
    text += MakeRecord(8, state, "<f@x>", "Another thread");
    WriteText(f.Path(), text);

    SHeadersListOpen open(f.list.get());
    ASSERT_EQ(f.list->GetCount(), 6);
    EXPECT_FALSE(f.list->IsCompactionNeeded());
    const ino_t before = FileInode(f.Path());
    f.list->CompactFile(true);
    // The file was written anew, with the same bytes.
    EXPECT_NE(FileInode(f.Path()), before);
    EXPECT_EQ(f.Text(), text);
    for (ArrayIndexT i = 1; i <= f.list->GetCount(); ++i) {
        CArticleHeader* header = f.list->GetArticle(i);
        const std::string line = RecordLine(text, std::uint32_t(header->GetID()));
        EXPECT_EQ(std::size_t(header->GetRecordOffset()), text.find(line)) << header->GetID();
    }
}

// A list that grouped its file posts and was closed: opening and closing it
// again (its trees built anew, every file name derived again) leaves the
// file alone, also with more headers than a commit patches in place.
TEST(HeaderFileLoad, AFileThatIsOnlyReadIsNotWrittenAgain)
{
    ScratchFolder folder;
    constexpr int kCount = 900;
    {
        ListFixture f(folder, kSetTypeSubscription);
        SHeadersListOpen open(f.list.get());
        f.list->BeginAddingHeaders();
        for (int i = 1; i <= kCount; ++i) {
            const std::string name = "show" + std::to_string(i % 7);
            char subject[128];
            std::snprintf(subject, sizeof subject, "%s [%02d/%02d] - \"%s.part%02d.rar\" yEnc (1/1)", name.c_str(),
                          i % 50 + 1, 50, name.c_str(), i % 50 + 1);
            CArticleHeader* header = f.NewHeader(subject, "<p" + std::to_string(i) + "@x>", ProgramDate(1000 + i), i);
            f.list->AddHeader(header, i % 3 == 0 ? "<p1@x>" : "");
        }
        f.list->EndAddingHeaders();
        ASSERT_GT(f.list->GetArticle(1)->GetFileTreeEntryID(), 0);
    }
    ListFixture f(folder, kSetTypeSubscription);
    const std::string written = f.Text();
    const ino_t inode = FileInode(f.Path());
    {
        SHeadersListOpen open(f.list.get());
        ASSERT_EQ(f.list->GetCount(), kCount);
        EXPECT_NE(f.list->GetArticle(1)->GetFilename(), nullptr);
        EXPECT_EQ(f.list->GetDirtyCount(), 0);
        EXPECT_FALSE(f.list->IsCompactionNeeded());
    }
    EXPECT_EQ(FileInode(f.Path()), inode);
    EXPECT_EQ(f.Text(), written);
}

// File posts whose records name no series yet are grouped on load; the
// series they join is a change to their records, written when the list
// closes and found again by the next open.
TEST(HeaderFileLoad, SeriesFoundOnLoadAreWrittenBack)
{
    ScratchFolder folder;
    constexpr int kCount = 4;
    {
        ListFixture f(folder, kSetTypeSubscription);
        std::string text = FileHeaderLines(9, kCount, kCount, 0);
        for (int i = 1; i <= kCount; ++i)
            text += MakeRecord(std::uint32_t(i), "2\t0\tA\t0\t0\t0\t0\t0\t", "<s" + std::to_string(i) + "@x>",
                               "holiday [0" + std::to_string(i) + "/04] - \"holiday.part" + std::to_string(i) +
                                   ".rar\" yEnc (1/1)");
        WriteText(f.Path(), text);
    }
    std::vector<std::int32_t> series;
    {
        ListFixture f(folder, kSetTypeSubscription);
        SHeadersListOpen open(f.list.get());
        ASSERT_EQ(f.list->GetCount(), kCount);
        for (ArrayIndexT i = 1; i <= kCount; ++i) {
            CArticleHeader* header = f.list->GetArticle(i);
            EXPECT_GT(header->GetFileTreeEntryID(), 0) << i;
            EXPECT_TRUE(header->IsDirty()) << i;
            series.push_back(header->GetFileTreeEntryID());
        }
        EXPECT_EQ(f.list->GetDirtyCount(), kCount);
    }
    ListFixture f(folder, kSetTypeSubscription);
    SHeadersListOpen open(f.list.get());
    ASSERT_EQ(f.list->GetCount(), kCount);
    for (ArrayIndexT i = 1; i <= kCount; ++i) {
        EXPECT_EQ(f.list->GetArticle(i)->GetFileTreeEntryID(), series[std::size_t(i - 1)]) << i;
        EXPECT_FALSE(f.list->GetArticle(i)->IsDirty()) << i;
    }
    EXPECT_EQ(f.list->GetDirtyCount(), 0);
}

// Records are read where they lie in the chunk: lines ended by CR LF, by a
// lone CR or by nothing at the end of the file, and blank lines between
// them, all read to the same headers.
TEST(HeaderFileLoad, RecordsReadWhateverEndsTheirLines)
{
    struct Case {
        const char* name;
        const char* end;
        bool lastEnded;
    };
    const Case cases[] = {
        {"LF", "\n", true},
        {"CR LF", "\r\n", true},
        {"CR", "\r", true},
        {"LF, last line open", "\n", false},
        {"blank lines", "\n\n\r\n", false},
    };
    for (const Case& c : cases) {
        ScratchFolder folder;
        ListFixture f(folder, kSetTypeSubscription);
        constexpr int kCount = 5;
        std::string text = FileHeaderLines(9, kCount, kCount, 0);
        for (int i = 1; i <= kCount; ++i) {
            std::string record = MakeRecord(std::uint32_t(i), "2\t0\tA\t0\t0\t0\t0\t0\t",
                                            "<r" + std::to_string(i) + "@x>", "Subject " + std::to_string(i));
            record.pop_back();
            text += record;
            if (i < kCount || c.lastEnded)
                text += c.end;
        }
        WriteText(f.Path(), text);
        SHeadersListOpen open(f.list.get());
        ASSERT_EQ(f.list->GetCount(), kCount) << c.name;
        for (ArrayIndexT i = 1; i <= kCount; ++i) {
            CArticleHeader* header = f.list->GetArticle(i);
            EXPECT_EQ(header->GetID(), i) << c.name;
            EXPECT_STREQ(header->GetMessageID(), ("<r" + std::to_string(i) + "@x>").c_str()) << c.name;
            EXPECT_STREQ(header->GetSubject(), ("Subject " + std::to_string(i)).c_str()) << c.name;
        }
        EXPECT_EQ(f.Text(), text) << c.name;
    }
}
