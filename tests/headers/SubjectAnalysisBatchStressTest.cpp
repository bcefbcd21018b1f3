// Subject analyses worked out ahead on several threads at once give, header
// for header, what the analysis on one thread gives, however the headers
// are split and while other threads run batches of their own; worked out
// while the calling thread places the headers, each is ready when its
// header is placed, and the file tree groups runs placed that way (and the
// headers of a file whose records name no series, loaded) as it groups
// the headers added one by one.
#include "headers/CArticleHeader.h"
#include "headers/CFileSet.h"
#include "headers/CFileTreeEntry.h"
#include "headers/CHeaderAnalyzer.h"
#include "headers/TreeLoadBatch.h"

#include "../../bench/OverviewGenerator.h"
#include "headers/FlatTrees.h"
#include "headers/HeaderTestSupport.h"
#include "headers/SubjectCorpus.h"
#include "headers/TreeTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace varn;
using namespace varn::test;

namespace {

bool SameTexts(const FileTreeTexts& a, const FileTreeTexts& b)
{
    return a.filePost == b.filePost && a.seriesText == b.seriesText && a.fileSeries == b.fileSeries &&
           a.firstWord == b.firstWord && a.fileName == b.fileName && a.fileKind == b.fileKind &&
           a.quotedName == b.quotedName && a.releaseNumbering == b.releaseNumbering &&
           a.genericFileSeries == b.genericFileSeries;
}

// The texts of one header's analysis on this thread, as the batch works
// them out (only the name for a header that names a stored series).
FileTreeTexts OneByOne(CArticleHeader* header, bool nzb)
{
    FileTreeTexts texts;
    if (header->GetFileTreeEntryID() > 0) {
        CHeaderAnalyzer::FilenameOnly(header->GetSubject(), texts.fileName);
        return texts;
    }
    HeaderAnalysis a;
    CHeaderAnalyzer::Analyse(header->GetSubject(), header->GetLines(), header->GetContent(), nzb, a);
    texts.filePost = a.filePost;
    texts.seriesText = a.title;
    texts.fileSeries = a.seriesText;
    texts.firstWord = a.firstWord;
    texts.fileName = a.fileName;
    texts.fileKind = a.fileKind;
    texts.quotedName = a.quoted;
    texts.releaseNumbering = a.FoundReleaseString();
    texts.genericFileSeries = a.cover;
    return texts;
}

}  // namespace

TEST(SubjectAnalysisBatchStress, ThreadsGiveWhatOneThreadGives)
{
    ScratchFolder folder;
    ListFixture news(folder, kSetTypeSubscription, 7, "News.lst");
    ListFixture nzb(folder, kSetTypeNZB, 8, "Nzb.lst");
    SubjectCorpus corpus(20261216);
    bench::OverviewGenerator generator(20261216);
    std::vector<CArticleHeader*> headers;
    std::vector<FileTreeTexts> expected;
    for (int i = 0; i < 6000; ++i) {
        const bool inNZB = i % 9 == 0;
        ListFixture& f = inNZB ? nzb : news;
        CArticleHeader* header = f.NewHeader("", "<s" + std::to_string(i) + "@x>");
        const CorpusSubject s = corpus.Next();
        header->SetSubject(i % 2 ? generator.Subject().c_str() : s.subject.c_str(), false);
        header->SetLines(i % 2 ? 2000 : s.lines);
        if (i % 11 == 5)
            header->SetFileTreeEntryID(i);
        headers.push_back(header);
        expected.push_back(OneByOne(header, inNZB));
    }

    // Two batches at once, each split over up to eight threads in several
    // ways, checked against the analyses made on one thread.
    auto run = [&](std::size_t perWorker, std::size_t& differ) {
        SubjectAnalysisBatch batch;
        FileTreeTexts found;
        for (const std::size_t workers : {8u, 3u, 2u}) {
            batch.Analyse(headers, ParallelRangesOptions{perWorker, workers});
            for (std::size_t i = 0; i < headers.size(); ++i) {
                batch.TextsOf(i, found);
                differ += !SameTexts(found, expected[i]);
            }
        }
    };
    std::size_t differ[2] = {0, 0};
    std::thread other([&] { run(300, differ[1]); });
    run(500, differ[0]);
    other.join();
    EXPECT_EQ(differ[0], 0u);
    EXPECT_EQ(differ[1], 0u);
}

// The segments of a binaries group's files posted interleaved, whose later
// segments take the texts worked out for an earlier one of their file:
// split over threads in several ways, while another thread runs batches of
// its own, each header gets the texts, canonical texts and sums it gets on
// one thread.
TEST(SubjectAnalysisBatchStress, InterleavedSegmentsGiveWhatOneThreadGives)
{
    ScratchFolder folder;
    ListFixture news(folder, kSetTypeSubscription, 7, "News.lst");
    bench::OverviewGenerator generator(20261218);
    const bench::OverviewCorpus corpus = generator.Generate(5000);
    std::vector<CArticleHeader*> headers;
    std::vector<FileTreeTexts> expected;
    for (std::string_view line : corpus.Lines()) {
        // Fields: number, subject, from, date, message-id, references,
        // bytes, lines.
        std::string_view fields[8];
        for (std::string_view& field : fields) {
            const std::size_t tab = std::min(line.find('\t'), line.size());
            field = line.substr(0, tab);
            line.remove_prefix(std::min(tab + 1, line.size()));
        }
        CArticleHeader* header = news.NewHeader(std::string(fields[1]), "<g" + std::to_string(headers.size()) + "@x>");
        header->SetLines(std::stoi(std::string(fields[7])));
        headers.push_back(header);
        expected.push_back(OneByOne(header, false));
        expected.back().prepared = false;
        if (expected.back().filePost)
            PrepareFileTreeTexts(expected.back());
    }

    auto run = [&](std::size_t perWorker, std::size_t& differ, std::size_t& prepared) {
        SubjectAnalysisBatch batch;
        FileTreeTexts found;
        for (const std::size_t workers : {8u, 3u, 2u}) {
            batch.Analyse(headers, ParallelRangesOptions{perWorker, workers});
            for (std::size_t i = 0; i < headers.size(); ++i) {
                batch.TextsOf(i, found);
                const FileTreeTexts& e = expected[i];
                differ += found.prepared != e.filePost;
                if (!found.prepared)
                    continue;
                ++prepared;
                PrepareFileTreeTexts(found);
                differ += !SameTexts(found, e) || found.canonSeries != e.canonSeries ||
                          found.canonFileSeries != e.canonFileSeries || found.seriesSum != e.seriesSum ||
                          found.fileSeriesSum != e.fileSeriesSum || found.keySum != e.keySum ||
                          found.keeper != e.keeper;
            }
        }
    };
    std::size_t differ[2] = {0, 0};
    std::size_t prepared[2] = {0, 0};
    std::thread other([&] { run(300, differ[1], prepared[1]); });
    run(500, differ[0], prepared[0]);
    other.join();
    EXPECT_EQ(differ[0], 0u);
    EXPECT_EQ(differ[1], 0u);
    EXPECT_GT(prepared[0], 3u * 4000u);
}

TEST(SubjectAnalysisBatchStress, AnalysesWorkedOutWhilePlacingAreReadyInOrder)
{
    ScratchFolder folder;
    ListFixture news(folder, kSetTypeSubscription, 7, "News.lst");
    SubjectCorpus corpus(20261217);
    bench::OverviewGenerator generator(20261217);
    std::vector<CArticleHeader*> headers;
    std::vector<FileTreeTexts> expected;
    for (int i = 0; i < 5000; ++i) {
        CArticleHeader* header = news.NewHeader("", "<w" + std::to_string(i) + "@x>");
        const CorpusSubject s = corpus.Next();
        header->SetSubject(i % 3 ? generator.Subject().c_str() : s.subject.c_str(), false);
        header->SetLines(i % 3 ? 2000 : s.lines);
        if (i % 13 == 4)
            header->SetFileTreeEntryID(i);
        headers.push_back(header);
        expected.push_back(OneByOne(header, false));
    }

    // Placed in order, each with its analysis, by up to four threads, while
    // another thread runs batches of its own; a placing that throws stops
    // the run and reaches the caller.
    auto run = [&](std::size_t& faults) {
        SubjectAnalysisBatch batch;
        FileTreeTexts found;
        for (const std::size_t workers : {4u, 2u, 1u}) {
            std::size_t placed = 0;
            batch.AnalyseWhilePlacing(headers, [&](std::size_t i) {
                faults += i != placed++;
                batch.TextsOf(i, found);
                faults += !SameTexts(found, expected[i]);
            }, ParallelRangesOptions{1, workers});
            faults += placed != headers.size();
            placed = 0;
            try {
                batch.AnalyseWhilePlacing(headers, [&](std::size_t i) {
                    if (i == 3001)
                        throw std::runtime_error("placing failed");
                    ++placed;
                }, ParallelRangesOptions{1, workers});
                ++faults;
            } catch (const std::runtime_error&) {
                faults += placed != 3001;
            }
        }
    };
    std::size_t faults[2] = {0, 0};
    std::thread other([&] { run(faults[1]); });
    run(faults[0]);
    other.join();
    EXPECT_EQ(faults[0], 0u);
    EXPECT_EQ(faults[1], 0u);
}

TEST(SubjectAnalysisBatchStress, RunsPlacedWhileAnalysedGroupAsHeadersAddedOneByOne)
{
    bench::OverviewGenerator generator(20261218);
    TreeList single;
    TreeList batched;
    std::vector<CArticleHeader*> a, b;
    for (int i = 0; i < 9000; ++i) {
        const std::string subject = generator.Subject();
        const std::string id = "<g" + std::to_string(i) + "@x>";
        for (TreeList* list : {&single, &batched}) {
            auto* header = new (list->list.get()) CArticleHeader(
                list->list.get(), i % 7 ? "Poster <p@example.com>" : "Other <o@example.com>", subject.c_str(),
                id.c_str(), 3, list->set.id, i + 1, 400 + i % 3000, 260000, ProgramDate(700000000 + i * 30), "");
            (list == &single ? a : b).push_back(header);
        }
    }
    std::vector<CFileTreeEntry*> entries(3000);
    for (std::size_t at = 0; at < a.size(); at += 3000) {
        for (std::size_t i = at; i < at + 3000; ++i)
            a[i]->SetFileTreeEntry(single.Files().AddHeader(a[i]));
        batched.Files().AddHeaders(std::span<CArticleHeader* const>(b.data() + at, 3000), entries);
        for (std::size_t i = 0; i < 3000; ++i)
            b[at + i]->SetFileTreeEntry(entries[i]);
        single.Files().Consolidate();
        batched.Files().Consolidate();
    }
    EXPECT_EQ(batched.Files().GetLastSeriesID(), single.Files().GetLastSeriesID());
    EXPECT_EQ(batched.Files().GetRootCount(), single.Files().GetRootCount());
    std::size_t differ = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const CFileSet* x = a[i]->GetFileSet();
        const CFileSet* y = b[i]->GetFileSet();
        differ += a[i]->GetFileTreeEntryID() != b[i]->GetFileTreeEntryID() ||
                  a[i]->GetFileTreeStatus() != b[i]->GetFileTreeStatus() ||
                  (x ? x->GetFileSetID() : -1) != (y ? y->GetFileSetID() : -1) ||
                  std::string(a[i]->GetFilename() ? a[i]->GetFilename() : "") !=
                      std::string(b[i]->GetFilename() ? b[i]->GetFilename() : "");
    }
    EXPECT_EQ(differ, 0u);
    EXPECT_GE(batched.Files().GetRootCount(), 4);
}

TEST(SubjectAnalysisBatchStress, HeadersLoadedWithoutSeriesGroupAsWhenPlacedOneByOne)
{
    // A file written by a list that groups nothing: no record names a
    // series, so the load analyses every subject, on other threads while
    // the loading thread places the headers before them.
    ScratchFolder folder;
    {
        InstalledFlatTrees flat;
        ListFixture f(folder, kSetTypeSubscription, 7, "written.lst");
        SHeadersListOpen open(f.list.get());
        f.list->BeginAddingHeaders();
        bench::OverviewGenerator generator(20261219);
        for (int i = 0; i < 9000; ++i) {
            const std::string subject = generator.Subject();
            auto* header = new (f.list.get())
                CArticleHeader(f.list.get(), i % 5 ? "Poster <p@example.com>" : "Other <o@example.com>",
                               subject.c_str(), ("<l" + std::to_string(i) + "@x>").c_str(), 3, f.set.id, i + 1,
                               i % 9 ? 400 + i % 3000 : 20, 260000, ProgramDate(700000000 + i * 30), "");
            f.list->AddHeader(header, "");
        }
        f.list->EndAddingHeaders();
    }
    std::filesystem::copy_file(folder / "written.lst", folder / "former.lst");
    auto grouping = [](CArticleHeaderList& list) {
        std::string out;
        for (ArrayIndexT i = 1; i <= list.GetCount(); ++i) {
            const CArticleHeader* header = list[i];
            const CFileSet* set = header->GetFileSet();
            out += std::to_string(header->GetFileTreeEntryID()) + "/" + std::to_string(header->GetFileTreeStatus()) +
                   "/" + std::to_string(set ? set->GetFileSetID() : -1) + "/" +
                   (header->GetFilename() ? header->GetFilename() : "") + "\n";
        }
        return out;
    };
    std::string oneByOne, inChunks;
    {
        const bool previous = SetTreePlacementWaits(false);
        ListFixture f(folder, kSetTypeSubscription, 7, "former.lst");
        SHeadersListOpen open(f.list.get());
        oneByOne = grouping(*f.list);
        SetTreePlacementWaits(previous);
    }
    {
        ListFixture f(folder, kSetTypeSubscription, 7, "written.lst");
        SHeadersListOpen open(f.list.get());
        inChunks = grouping(*f.list);
        EXPECT_GE(dynamic_cast<CFileTree*>(f.list->GetFileTree())->GetRootCount(), 4);
    }
    EXPECT_EQ(std::count(inChunks.begin(), inChunks.end(), '\n'), 9000);
    EXPECT_TRUE(inChunks == oneByOne);
}

namespace {

// What the placing stores in a header of its own: the name, where it is
// kept (a range of the subject or a copy of its own), the attributes it
// gives and the dirty mark, with the header's series and collection.
std::string PlacedHeaderState(const CArticleHeader* header)
{
    const std::string_view name = header->FileNameView();
    const char* subject = header->GetSubject();
    const bool inSubject = subject && name.data() >= subject && name.data() < subject + std::strlen(subject);
    const FileAttributes& at = header->GetFileAttributes();
    const CFileSet* set = header->GetFileSet();
    return std::to_string(header->GetFileTreeEntryID()) + "/" + std::to_string(header->GetFileTreeStatus()) + "/" +
           std::to_string(set ? set->GetFileSetID() : -1) + "/" + std::string(name) + "/" +
           std::to_string(header->HasFilename()) + std::to_string(inSubject) + " a" + std::to_string(at.fileKind) +
           "," + std::to_string(at.volumeNumber) + "," + std::to_string(at.splitPartNumber) + "," +
           std::to_string(at.par2BlockCount) + "," + std::to_string(at.splitPart) + "," +
           std::to_string(at.firstVolume) + "," + std::to_string(at.oldStyleRARVolume) + " d" +
           std::to_string(header->IsDirty());
}

}  // namespace

TEST(SubjectAnalysisBatchStress, TreesPlacingRunsAtOnceStoreWhatOneByOneStores)
{
    // Two lists place their runs at the same time, each with its analyses,
    // canonical texts, name placements and attributes worked out on other
    // threads, against a third list adding the same headers one by one.
    // Some headers come with a name already; every one comes clean.
    bench::OverviewGenerator generator(20261220);
    std::vector<std::string> subjects;
    for (int i = 0; i < 6000; ++i) {
        const std::string n = std::to_string(i % 37);
        const std::string f = std::to_string(i % 11);
        switch (i % 5) {
        case 0: subjects.push_back("\"rel" + n + ".vol0" + f + "+0" + f + ".par2\" yEnc (1/3)"); break;
        case 1: subjects.push_back("Show " + n + " 2009 - rel" + n + ".r0" + f + " (1/50)"); break;
        case 2: subjects.push_back("Caf\xe9 " + n + " - \"caf\xe9" + f + ".jpg\" yEnc (1/1)"); break;
        default: subjects.push_back(generator.Subject()); break;
        }
    }
    TreeList lists[3];
    std::vector<CArticleHeader*> headers[3];
    for (int l = 0; l < 3; ++l)
        for (std::size_t i = 0; i < subjects.size(); ++i) {
            TreeList& list = lists[l];
            auto* header = new (list.list.get()) CArticleHeader(
                list.list.get(), i % 7 ? "Poster <p@example.com>" : "Other <o@example.com>", subjects[i].c_str(),
                ("<n" + std::to_string(i) + "@x>").c_str(), 3, list.set.id, std::int64_t(i + 1),
                std::int32_t(400 + i % 3000), 260000, ProgramDate(std::int64_t(700000000 + i * 30)), "");
            if (i % 9 == 1)
                header->SetFilename("other.bin");
            header->ClearDirty();
            headers[l].push_back(header);
        }
    for (CArticleHeader* header : headers[0])
        header->SetFileTreeEntry(lists[0].Files().AddHeader(header));
    lists[0].Files().Consolidate();
    auto placeAtOnce = [&](int l) {
        std::vector<CFileTreeEntry*> entries(2000);
        for (std::size_t at = 0; at < subjects.size(); at += 2000) {
            lists[l].Files().AddHeaders(std::span<CArticleHeader* const>(headers[l].data() + at, 2000), entries);
            for (std::size_t i = 0; i < 2000; ++i)
                headers[l][at + i]->SetFileTreeEntry(entries[i]);
        }
        lists[l].Files().Consolidate();
    };
    std::thread other([&] { placeAtOnce(2); });
    placeAtOnce(1);
    other.join();
    std::size_t differ[2] = {0, 0};
    for (std::size_t i = 0; i < subjects.size(); ++i) {
        const std::string expected = PlacedHeaderState(headers[0][i]);
        for (int l = 1; l < 3; ++l)
            differ[l - 1] += PlacedHeaderState(headers[l][i]) != expected;
    }
    EXPECT_EQ(differ[0], 0u);
    EXPECT_EQ(differ[1], 0u);
    EXPECT_EQ(lists[1].Files().GetRootCount(), lists[0].Files().GetRootCount());
    EXPECT_GE(lists[1].Files().GetRootCount(), 4);
}
