// A commit clears a header's dirty flag before it reads the fields for the
// record: a change another thread makes while the record is being written
// keeps the header dirty and counted, so the next commit writes it.
#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "subjects/PartInfo.h"

#include "headers/HeaderTestSupport.h"
#include "headers/HeaderTreeSeams.h"
#include "headers/THeaderFileStream.h"

#include "GeneratedOverviewLines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// A compaction writes the file a record at a time in array order, each
// record whole with the References its thread gives: the bytes of a
// compacted file of tens of thousands of generated headers (threads,
// multi-part posts, changed states and labels; tens of megabytes, so that
// the writing goes past many of the stream's buffers) are those of that
// plain walk, written here with the per-record writer.
TEST(HeaderRecordWrite, CompactionWritesTheRecordsOfThePlainWalk)
{
    const std::vector<OverviewLine> lines = GeneratedOverviewLines(50000, 17);
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeSubscription);
    SHeadersListOpen open(f.list.get());
    CArticleHeaderList& list = *f.list;
    list.BeginAddingHeaders();
    for (const OverviewLine& line : lines) {
        auto* header = new (&list) CArticleHeader(&list, line.from.c_str(), line.subject.c_str(),
                                                  line.messageID.c_str(), 3, f.set.id, line.number, line.lines,
                                                  line.bytes, line.date, "news.example.com alt.test:1");
        list.AddHeader(header, line.references.c_str());
    }
    list.EndAddingHeaders();
    ASSERT_GT(list.GetCount(), 40000);
    std::size_t multipart = 0;
    for (ArrayIndexT i = 1; i <= list.GetCount(); ++i) {
        CArticleHeader* header = list.GetArticle(i);
        if (i % 5 == 0) {
            // Parts with and without a Message-ID, and empty entries.
            header->CreateParts(std::int16_t(2 + i % 4));
            for (std::int16_t part = 1; part <= header->GetPartCount(); part += 2)
                header->SetPart(part, 0, 0, 1000 + i, &f.set,
                                part % 3 ? ("<p" + std::to_string(i) + "." + std::to_string(part) + "@x>").c_str()
                                         : nullptr);
        }
        multipart += header->GetPartCount() > 1;
        if (i % 7 == 0)
            header->SetState(kStateRead);
        if (i % 11 == 0)
            header->SetLabel(std::int8_t(1 + i % 5));
        if (i % 13 == 0)
            header->SetScore(std::int16_t(i % 300 - 150));
    }
    EXPECT_GT(multipart, 1000u);

    list.CompactFile(true);
    const std::string compacted = f.Text();
    ASSERT_GT(compacted.size(), std::size_t(THeaderFileStream::kCloseAsideBytes));

    // The plain walk, from the same start of the threads' marks.
    THeaderFileStream plain;
    ASSERT_EQ(plain.Open(folder / "plain.lst", "w+"), kNoErr);
    list.WriteFileHeader(&plain);
    ASSERT_TRUE(plain.SeekToEnd());
    HeaderThreadTree* threads = list.GetThreadTree();
    ASSERT_NE(threads, nullptr);
    threads->ResetReferenceFlags();
    std::size_t withReferences = 0;
    for (ArrayIndexT i = 1; i <= list.GetCount(); ++i) {
        CArticleHeader* header = list.GetArticle(i);
        const std::string references = header->RecordReferences();
        withReferences += !references.empty();
        header->WriteToFile(plain, references.c_str());
    }
    ASSERT_EQ(plain.Flush(false), kNoErr);
    plain.Close();
    EXPECT_GT(withReferences, 100u);
    const std::string expected = ReadText(folder / "plain.lst");
    ASSERT_EQ(compacted.size(), expected.size());
    EXPECT_TRUE(compacted == expected);

    // And the list reads the compacted file back as it stands.
    list.StopCommitTimer();
}

// A batch of segments merged into the headers of their posts (as the header
// download does) writes its records once, at the end of the batch, with
// everything the batch settled in them, the file tree's closing merges of
// series included: no record is left to rewrite, and the file is the one a
// full rewrite of the list gives.
//
// A new header whose stripped subject no header of the list holds keeps a
// copy of its own rather than a shared one: the file is the same either way.
TEST(HeaderRecordWrite, AMergedBatchLeavesNoRecordToRewrite)
{
    const std::vector<OverviewLine> lines = GeneratedOverviewLines(20000, 23);
    std::string sharedCopies;
    for (const bool ownCopies : {false, true}) {
        ScratchFolder folder;
        ListFixture f(folder, kSetTypeSubscription);
        SHeadersListOpen open(f.list.get());
        CArticleHeaderList& list = *f.list;
        list.BeginAddingHeaders();
        PartInfo info;
        std::size_t joined = 0;
        for (const OverviewLine& line : lines) {
            InitPartInfo(&info);
            const bool found = MightContainPart(line.subject.c_str()) && GetPartInfo(line.subject.c_str(), &info);
            const bool multiPart = found && info.total > 1;
            bool subjectHeld = true;
            CArticleHeader* header =
                multiPart ? list.FindByStrippedSubject(info.baseSubject, std::int16_t(info.total), &subjectHeld)
                          : nullptr;
            if (!header) {
                const auto copy = ownCopies && !subjectHeld ? CArticleHeader::SubjectCopy::kOwn
                                                            : CArticleHeader::SubjectCopy::kShare;
                header = new (&list) CArticleHeader(&list, line.from.c_str(), line.subject.c_str(),
                                                    line.messageID.c_str(), 3, f.set.id, line.number, line.lines,
                                                    line.bytes, line.date, "news.example.com alt.test:1",
                                                    found ? &info : nullptr, copy);
                if (multiPart) {
                    header->CreateParts(std::int16_t(info.total));
                    header->SetPart(std::int16_t(info.part), line.number, 1, line.bytes, &f.set,
                                    line.messageID.c_str());
                    header->SetContent(header->HaveSeenAllParts() ? kContentComplete : kContentPartsMissing);
                }
                list.AddHeader(header, line.references.c_str());
            } else if (!header->HasPart(std::int16_t(info.part), true)) {
                ++joined;
                header->SetPart(std::int16_t(info.part), line.number, 1, line.bytes, &f.set,
                                line.messageID.c_str());
                if (header->GetContent() != kContentComplete)
                    header->SetContent(header->HaveSeenAllParts() ? kContentComplete : kContentPartsMissing);
            }
        }
        list.EndAddingHeaders();
        ASSERT_GT(joined, 5000u);
        EXPECT_EQ(list.GetDirtyCount(), 0);
        EXPECT_FALSE(list.IsCompactionNeeded());
        EXPECT_FALSE(list.WillCompactOnDecrement());

        const std::string written = f.Text();
        list.CompactFile(true);
        const std::string rewritten = f.Text();
        ASSERT_EQ(written.size(), rewritten.size());
        EXPECT_TRUE(written == rewritten);
        list.StopCommitTimer();
        if (!ownCopies)
            sharedCopies = written;
        else
            EXPECT_TRUE(written == sharedCopies);
    }
}

}  // namespace
