// Subject analyses worked out ahead on several threads at once give, header
// for header, what the analysis on one thread gives, however the headers
// are split and while other threads run batches of their own.
#include "headers/CArticleHeader.h"
#include "headers/CHeaderAnalyzer.h"

#include "../../bench/OverviewGenerator.h"
#include "headers/HeaderTestSupport.h"
#include "headers/SubjectCorpus.h"

#include <gtest/gtest.h>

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
