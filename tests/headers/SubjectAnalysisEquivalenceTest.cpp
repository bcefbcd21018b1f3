// The analyzer gives every header and subject what the step-by-step
// analysis it replaced gives (ReferenceHeaderAnalysis.h), on the subjects of
// a binaries group's generated overview, on randomized real-shaped, random
// and extreme subjects, in every order (the analyzer reuses its buffers and
// remembers the latest file names from one subject to the next), and
// through each of its entry points.
#include "headers/CArticleHeader.h"
#include "headers/CHeaderAnalyzer.h"
#include "headers/FileTreeAnalysis.h"
#include "subjects/SubjectNames.h"

#include "../../bench/OverviewGenerator.h"
#include "headers/HeaderTestSupport.h"
#include "headers/ReferenceHeaderAnalysis.h"
#include "headers/SubjectCorpus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

using namespace varn;
using namespace varn::test;

namespace {

// Every result of two analyses, side by side, for a readable failure.
std::string EquivalenceDescribe(const HeaderAnalysis& a)
{
    return "post " + std::to_string(a.filePost) + " nzb " + std::to_string(a.nzb) + " name [" + a.fileName +
           "] kind " + std::to_string(a.fileKind) + " title [" + a.title + "] series [" + a.seriesText +
           "] word [" + a.firstWord + "] numbers " + std::to_string(a.fileNumber) + "/" +
           std::to_string(a.fileCount) + " bracketed " + std::to_string(a.bracketed) + " cover " +
           std::to_string(a.cover) + " quoted " + std::to_string(a.quoted) + " fromQuotes " +
           std::to_string(a.nameFromQuotes) + " quotedTitle " + std::to_string(a.quotedTitle) + " cleaned [" +
           a.cleanedSubject + "] rest [" + a.restOfSubject + "] at " + std::to_string(a.fileNamePosition) + "+" +
           std::to_string(a.fileNameLength) + " identifier " + std::to_string(a.numericIdentifierPosition);
}

::testing::AssertionResult EquivalenceSame(const HeaderAnalysis& expected, const HeaderAnalysis& found)
{
    if (EquivalenceDescribe(expected) == EquivalenceDescribe(found))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\n expected " << EquivalenceDescribe(expected) << "\n found    "
                                         << EquivalenceDescribe(found);
}

std::string StoredName(CArticleHeader* header)
{
    return header->GetFilename() ? header->GetFilename() : "";
}

}  // namespace

TEST(SubjectAnalysisEquivalence, GeneratedBinariesGroupHeaders)
{
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeSubscription);
    bench::OverviewGenerator generator(20261216);
    const bench::OverviewCorpus corpus = generator.Generate(20000);
    const CHeaderAnalyzer& analyzer = CHeaderAnalyzer::GetHeaderAnalyzer();
    std::string_view fields[9];
    for (std::size_t i = 0; i < corpus.Count(); ++i) {
        std::string_view line = corpus.Line(i);
        std::size_t count = 0;
        while (count < 9) {
            const std::size_t tab = line.find('\t');
            fields[count++] = line.substr(0, tab);
            if (tab == std::string_view::npos)
                break;
            line.remove_prefix(tab + 1);
        }
        ASSERT_GE(count, 8u);
        CArticleHeader* header = f.NewHeader(std::string(fields[1]), "<g" + std::to_string(i) + "@x>");
        header->SetLines(std::stoi(std::string(fields[7])));
        const HeaderAnalysis expected = reference_analysis::Analyse(header);
        const HeaderAnalysis found = analyzer.Parse(header);
        ASSERT_TRUE(EquivalenceSame(expected, found)) << header->GetSubject();
        EXPECT_EQ(StoredName(header), expected.fileName) << header->GetSubject();
    }
}

TEST(SubjectAnalysisEquivalence, RandomizedSubjectsIntoOneReusedAnalysis)
{
    SubjectCorpus corpus(77);
    HeaderAnalysis reused;
    for (int i = 0; i < 40000; ++i) {
        const CorpusSubject s = corpus.Next();
        const HeaderAnalysis expected = reference_analysis::Analyse(s.subject.c_str(), s.lines, s.content, s.nzb);
        CHeaderAnalyzer::Analyse(s.subject, s.lines, s.content, s.nzb, reused);
        ASSERT_TRUE(EquivalenceSame(expected, reused)) << "[" << s.subject << "] " << s.lines << " "
                                                       << int(s.content) << " " << s.nzb;
        HeaderAnalysis fresh;
        CHeaderAnalyzer::Analyse(s.subject, s.lines, s.content, s.nzb, fresh);
        ASSERT_TRUE(EquivalenceSame(expected, fresh)) << "[" << s.subject << "]";

        std::string cleaned = "left alone when unreadable";
        std::string expectedCleaned = cleaned;
        const bool readable = CHeaderAnalyzer::CleanSubject(s.subject, cleaned);
        ASSERT_EQ(readable, reference_analysis::CleanSubject(s.subject, expectedCleaned));
        ASSERT_EQ(cleaned, expectedCleaned);
    }
}

// The same few file names again and again, quoted and not, with the kinds
// their suffixes give and with texts before and after them that change the
// title, in a shuffled order: what the analyzer remembers of a file name
// never leaks into a subject that merely shares it.
TEST(SubjectAnalysisEquivalence, FileNamesSharedBetweenSubjects)
{
    const char* const names[] = {"Set.Name.2019.part01.rar", "Set.Name.vol01+02.par2", "Artist - 03 - Title.mp3",
                                 "Day 3 - 12 - Pics.jpg", "COVER.jpg", ".nfo", "file 3 of 12 name.avi.001",
                                 "Scans.rar", "clip.001.ts", "a - b_-_c 2004.flac", "noext"};
    const char* const shapes[] = {"[%d/9] - \"%s\" yEnc (%d/20)", "Poster - File %d of 9 - %s yEnc (%d/20)",
                                  "%d - \"%s\" (%d/3) \"other.bin\"", "Show %d - %s (%d/20)",
                                  "(flac) %d \"%s\" [%d/12]", "Re: %d %s %d"};
    std::vector<std::string> subjects;
    for (const char* name : names)
        for (const char* shape : shapes)
            for (int k = 1; k <= 3; ++k) {
                char buffer[256];
                std::snprintf(buffer, sizeof buffer, shape, k, name, k * 5);
                subjects.emplace_back(buffer);
            }
    std::mt19937 random(5);
    HeaderAnalysis reused;
    for (int round = 0; round < 20; ++round) {
        std::shuffle(subjects.begin(), subjects.end(), random);
        for (const std::string& subject : subjects)
            for (const std::int32_t lines : {20, 200, 2000}) {
                const HeaderAnalysis expected = reference_analysis::Analyse(subject.c_str(), lines, 0, false);
                CHeaderAnalyzer::Analyse(subject, lines, 0, false, reused);
                ASSERT_TRUE(EquivalenceSame(expected, reused)) << subject << " " << lines;
            }
    }
}

// Parse, Keep and ParseKept, EstablishFilename and the file tree's analyzer
// on headers of a subscription and of an NZB set, in turns.
TEST(SubjectAnalysisEquivalence, EveryEntryPointOnHeaders)
{
    ScratchFolder folder;
    ListFixture news(folder, kSetTypeSubscription, 7, "News.lst");
    ListFixture nzb(folder, kSetTypeNZB, 8, "Nzb.lst");
    const CHeaderAnalyzer& analyzer = CHeaderAnalyzer::GetHeaderAnalyzer();
    FileTreeAnalyzer& treeAnalyzer = GetFileTreeAnalyzer();
    SubjectCorpus corpus(31);
    FileTreeTexts texts;
    for (int i = 0; i < 6000; ++i) {
        CorpusSubject s = corpus.Next();
        ListFixture& f = i % 5 == 0 ? nzb : news;
        CArticleHeader* header = f.NewHeader("", "<e" + std::to_string(i) + "@x>");
        header->SetSubject(s.subject.c_str(), false);
        header->SetLines(s.lines);
        const HeaderAnalysis expected = reference_analysis::Analyse(header);
        const std::string subject = header->GetSubject() ? header->GetSubject() : "";
        switch (i % 4) {
        case 0:
            ASSERT_TRUE(EquivalenceSame(expected, analyzer.Parse(header))) << subject;
            break;
        case 1:
            analyzer.Keep(header);
            ASSERT_TRUE(EquivalenceSame(expected, analyzer.ParseKept(header))) << subject;
            break;
        case 2: {
            if (i % 8 == 2)
                analyzer.Keep(header);
            ASSERT_TRUE(treeAnalyzer.Parse(header, texts));
            EXPECT_EQ(texts.filePost, expected.filePost) << subject;
            EXPECT_EQ(texts.seriesText, expected.title) << subject;
            EXPECT_EQ(texts.fileSeries, expected.seriesText) << subject;
            EXPECT_EQ(texts.firstWord, expected.firstWord) << subject;
            EXPECT_EQ(texts.fileName, expected.fileName) << subject;
            EXPECT_EQ(texts.fileKind, expected.fileKind) << subject;
            EXPECT_EQ(texts.quotedName, expected.quoted) << subject;
            EXPECT_EQ(texts.releaseNumbering, expected.FoundReleaseString()) << subject;
            EXPECT_EQ(texts.genericFileSeries, expected.cover) << subject;
            break;
        }
        default:
            ASSERT_TRUE(EquivalenceSame(reference_analysis::EstablishFilename(header),
                                        analyzer.EstablishFilename(header)))
                << subject;
            break;
        }
        const std::string stored = StoredName(header);
        if (i % 4 == 3) {
            EXPECT_EQ(stored, reference_analysis::EstablishFilename(header).fileName) << subject;
        } else {
            EXPECT_EQ(stored, expected.fileName) << subject;
        }
        if (HasFailure())
            return;
    }
}

// The name-only analysis a loaded header gets when it rejoins its series
// (and the file tree's analyzer, which asks for it) stores the name the
// reference EstablishFilename finds: randomized subjects in both kinds of
// set, then the generated group's segments, whose names repeat.
TEST(SubjectAnalysisEquivalence, NameOnlyAnalysisStoresTheReferenceName)
{
    ScratchFolder folder;
    ListFixture news(folder, kSetTypeSubscription, 7, "News.lst");
    ListFixture nzb(folder, kSetTypeNZB, 8, "Nzb.lst");
    const CHeaderAnalyzer& analyzer = CHeaderAnalyzer::GetHeaderAnalyzer();
    FileTreeAnalyzer& treeAnalyzer = GetFileTreeAnalyzer();
    std::vector<std::string> subjects;
    SubjectCorpus corpus(57);
    for (int i = 0; i < 12000; ++i)
        subjects.push_back(corpus.Next().subject);
    bench::OverviewGenerator generator(20261217);
    const bench::OverviewCorpus generated = generator.Generate(8000);
    for (std::size_t i = 0; i < generated.Count(); ++i) {
        std::string_view line = generated.Line(i);
        line.remove_prefix(line.find('\t') + 1);
        subjects.emplace_back(line.substr(0, line.find('\t')));
    }
    for (std::size_t i = 0; i < subjects.size(); ++i) {
        ListFixture& f = i % 5 == 0 ? nzb : news;
        CArticleHeader* header = f.NewHeader("", "<n" + std::to_string(i) + "@x>");
        header->SetSubject(subjects[i].c_str(), false);
        header->SetLines(std::int32_t(i % 7) * 40);
        const std::string expected = reference_analysis::EstablishFilename(header).fileName;
        if (i % 3 == 0) {
            analyzer.StoreFilenameOnly(header);
        } else if (i % 3 == 1) {
            treeAnalyzer.EstablishFilename(header);
        } else {
            // The name worked out ahead from the subject alone is the name
            // stored.
            std::string name;
            CHeaderAnalyzer::FilenameOnly(header->GetSubject(), name);
            analyzer.OfferFilename(header, name);
            analyzer.StoreFilenameOnly(header);
        }
        ASSERT_EQ(StoredName(header), expected) << subjects[i];
    }
}

// A name offered for a header is stored by the next name-only analysis of
// that header with the subject it was offered for, once; any other header,
// or a changed subject, is analysed as usual.
TEST(SubjectAnalysisEquivalence, OfferedNameServesOnlyItsHeaderAndSubject)
{
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeSubscription, 7, "News.lst");
    const CHeaderAnalyzer& analyzer = CHeaderAnalyzer::GetHeaderAnalyzer();
    CArticleHeader* first = f.NewHeader("", "<a@x>");
    CArticleHeader* second = f.NewHeader("", "<b@x>");
    first->SetSubject("Release [1/3] - \"first.part1.rar\" yEnc (1/9)", false);
    second->SetSubject("Release [2/3] - \"second.part2.rar\" yEnc (1/9)", false);

    analyzer.OfferFilename(first, "offered.bin");
    analyzer.StoreFilenameOnly(first);
    EXPECT_EQ(StoredName(first), "offered.bin");

    analyzer.OfferFilename(first, "offered.bin");
    analyzer.StoreFilenameOnly(second);
    EXPECT_EQ(StoredName(second), "second.part2.rar");
    // The offer went with the call for the other header.
    analyzer.StoreFilenameOnly(first);
    EXPECT_EQ(StoredName(first), "first.part1.rar");

    analyzer.OfferFilename(first, "offered.bin");
    first->SetSubject("Release [3/3] - \"third.par2\" yEnc (1/2)", false);
    analyzer.StoreFilenameOnly(first);
    EXPECT_EQ(StoredName(first), "third.par2");
}

// The file-name scanners themselves (the header assembly asks them for a
// name and series too) against their reference.
TEST(SubjectAnalysisEquivalence, FileNameScannersOnRandomizedSubjects)
{
    SubjectCorpus corpus(43);
    bench::OverviewGenerator generator(43);
    for (int i = 0; i < 40000; ++i) {
        const std::string subject = i % 4 == 0 ? generator.Subject() : corpus.Next().subject;
        for (std::uint8_t fromStart = 0; fromStart < 2; ++fromStart) {
            char name[kSubjectNameBufferSize];
            char expectedName[kSubjectNameBufferSize];
            const MimeSubtypeCode kind = ExtractFilenameFromSubject(subject.c_str(), name, fromStart);
            const MimeSubtypeCode expectedKind =
                reference_subject_names::ExtractFilenameFromSubject(subject.c_str(), expectedName, fromStart);
            ASSERT_EQ(kind, expectedKind) << subject;
            ASSERT_STREQ(name, expectedName) << subject;
        }
        char name[kSubjectNameBufferSize];
        char series[kSubjectNameBufferSize];
        char expectedName[kSubjectNameBufferSize];
        char expectedSeries[kSubjectNameBufferSize];
        ASSERT_EQ(ExtractFileInfoFromSubject(subject.c_str(), name, series),
                  reference_subject_names::ExtractFileInfoFromSubject(subject.c_str(), expectedName, expectedSeries))
            << subject;
        ASSERT_STREQ(name, expectedName) << subject;
        ASSERT_STREQ(series, expectedSeries) << subject;
    }
}

namespace {

// Headers of a subscription and of an NZB set with randomized and
// generated subjects and line counts; every seventh names a stored series
// (as a record read back does).
std::vector<CArticleHeader*> BatchHeaders(ListFixture& news, ListFixture& nzb, std::uint32_t seed, int count)
{
    SubjectCorpus corpus(seed);
    bench::OverviewGenerator generator(seed);
    std::vector<CArticleHeader*> headers;
    for (int i = 0; i < count; ++i) {
        ListFixture& f = i % 5 == 0 ? nzb : news;
        CArticleHeader* header = f.NewHeader("", "<b" + std::to_string(seed) + "." + std::to_string(i) + "@x>");
        const CorpusSubject s = corpus.Next();
        header->SetSubject(i % 3 == 0 ? generator.Subject().c_str() : s.subject.c_str(), false);
        header->SetLines(i % 3 == 0 ? 2000 : s.lines);
        header->SetContent(s.content);
        if (i % 7 == 3)
            header->SetFileTreeEntryID(1 + i);
        headers.push_back(header);
    }
    return headers;
}

}  // namespace

// The texts the file tree's analyzer takes of an analysis.
void ExpectTreeTexts(const FileTreeTexts& texts, const HeaderAnalysis& expected, const std::string& subject)
{
    EXPECT_EQ(texts.filePost, expected.filePost) << subject;
    EXPECT_EQ(texts.seriesText, expected.title) << subject;
    EXPECT_EQ(texts.fileSeries, expected.seriesText) << subject;
    EXPECT_EQ(texts.firstWord, expected.firstWord) << subject;
    EXPECT_EQ(texts.fileName, expected.fileName) << subject;
    EXPECT_EQ(texts.fileKind, expected.fileKind) << subject;
    EXPECT_EQ(texts.quotedName, expected.quoted) << subject;
    EXPECT_EQ(texts.releaseNumbering, expected.FoundReleaseString()) << subject;
    EXPECT_EQ(texts.genericFileSeries, expected.cover) << subject;
}

// Analyses worked out ahead on several threads give each header the texts
// the reference analysis gives it, and the file tree's analyzer, handed
// them in order, answers them and stores the reference's file names: the
// full analysis for a new header, the name-only one for a header naming a
// stored series (whether or not it then takes the offer).
TEST(SubjectAnalysisEquivalence, BatchAnalysedAheadIsWhatEachHeaderGets)
{
    ScratchFolder folder;
    ListFixture news(folder, kSetTypeSubscription, 7, "News.lst");
    ListFixture nzb(folder, kSetTypeNZB, 8, "Nzb.lst");
    const std::vector<CArticleHeader*> headers = BatchHeaders(news, nzb, 91, 9000);
    FileTreeAnalyzer& treeAnalyzer = GetFileTreeAnalyzer();
    SubjectAnalysisBatch batch;
    FileTreeTexts texts;
    FileTreeTexts ahead;
    // Split over threads, on the calling thread alone, and into runs of
    // uneven sizes with the same batch reused (shorter after longer).
    const ParallelRangesOptions splits[] = {{64, 4}, {1u << 30, 1}, {100, 3}};
    const std::size_t runs[] = {headers.size(), 2500, 777};
    for (int round = 0; round < 3; ++round) {
        const std::size_t run = runs[round];
        for (std::size_t from = 0; from < headers.size(); from += run) {
            const std::size_t count = std::min(run, headers.size() - from);
            batch.Analyse(std::span<CArticleHeader* const>(headers).subspan(from, count), splits[round]);
            ASSERT_EQ(batch.Size(), count);
            for (std::size_t i = 0; i < count; ++i) {
                CArticleHeader* header = headers[from + i];
                const std::string subject = header->GetSubject();
                const HeaderAnalysis expected = reference_analysis::Analyse(header);
                const std::string expectedName = reference_analysis::EstablishFilename(header).fileName;
                header->SetFilename(nullptr);
                ASSERT_EQ(batch.NameOnly(i), header->GetFileTreeEntryID() > 0);
                batch.TextsOf(i, ahead);
                batch.Offer(i);
                if (batch.NameOnly(i)) {
                    ASSERT_EQ(ahead.fileName, expectedName) << subject;
                    if (i % 2 == 0) {
                        treeAnalyzer.EstablishFilename(header);
                        ASSERT_EQ(StoredName(header), expectedName) << subject;
                        continue;
                    }
                    // The series was not found: the full analysis follows.
                } else {
                    ExpectTreeTexts(ahead, expected, subject);
                }
                ASSERT_TRUE(treeAnalyzer.Parse(header, texts));
                SubjectAnalysisBatch::Withdraw();
                ExpectTreeTexts(texts, expected, subject);
                EXPECT_EQ(StoredName(header), expected.fileName) << subject;
                if (HasFailure())
                    return;
            }
        }
    }
}

// Headers placed while their analyses are worked out (the corpus, and the
// segments of a binaries group's interleaved files, whose later segments
// share their subject and their texts): each header placed takes the
// texts and name the reference gives it, whether the placing is slow (the
// other threads far ahead) or quick (they fall behind and the placing
// thread analyses blocks itself).  A run its placing cuts short leaves
// nothing on offer for the next run of the same batch.
TEST(SubjectAnalysisEquivalence, OffersTakenWhilePlacingAreWhatEachHeaderGets)
{
    ScratchFolder folder;
    ListFixture news(folder, kSetTypeSubscription, 7, "News.lst");
    ListFixture nzb(folder, kSetTypeNZB, 8, "Nzb.lst");
    const std::vector<CArticleHeader*> corpus = BatchHeaders(news, nzb, 73, 2500);
    bench::OverviewGenerator generator(73);
    const bench::OverviewCorpus group = generator.Generate(2500);
    std::vector<CArticleHeader*> headers;
    for (std::size_t i = 0; i < group.Count(); ++i) {
        // Corpus headers in runs between the segments.
        if (i % 100 == 0)
            headers.insert(headers.end(), corpus.begin() + std::ptrdiff_t(i), corpus.begin() + std::ptrdiff_t(i + 100));
        const std::string_view line = group.Line(i);
        const std::size_t subjectAt = line.find('\t') + 1;
        const std::string subject(line.substr(subjectAt, line.find('\t', subjectAt) - subjectAt));
        CArticleHeader* header = news.NewHeader(subject, "<w" + std::to_string(i) + "@x>");
        header->SetLines(i % 13 == 0 ? 20 : 2000);
        headers.push_back(header);
    }
    std::vector<HeaderAnalysis> expected;
    std::vector<std::string> expectedNames;
    for (CArticleHeader* header : headers) {
        expected.push_back(reference_analysis::Analyse(header));
        expectedNames.push_back(header->GetFileTreeEntryID() > 0
                                    ? reference_analysis::EstablishFilename(header).fileName
                                    : expected.back().fileName);
    }
    std::vector<CArticleHeader*> reversed(headers.rbegin(), headers.rend());
    const CHeaderAnalyzer& analyzer = CHeaderAnalyzer::GetHeaderAnalyzer();
    FileTreeAnalyzer& treeAnalyzer = GetFileTreeAnalyzer();
    SubjectAnalysisBatch batch;
    FileTreeTexts texts;
    struct Run {
        std::size_t workers;
        // The placing works out the reference again for each header.
        bool slow;
        // Where the placing throws, after the offer (none: npos).
        std::size_t cut;
        bool reverse;
    };
    constexpr std::size_t kWhole = std::string::npos;
    const Run runs[] = {{1, false, kWhole, false}, {2, true, kWhole, false}, {4, false, 3100, false},
                        {2, false, kWhole, true},  {3, true, 700, true},     {2, false, kWhole, false}};
    const CArticleHeader* leftOnOffer = nullptr;
    for (const Run& run : runs) {
        const std::vector<CArticleHeader*>& order = run.reverse ? reversed : headers;
        std::size_t placed = 0;
        try {
            batch.AnalyseWhilePlacing(order, [&](std::size_t i) {
                ASSERT_EQ(i, placed);
                ++placed;
                if (i == 0 && leftOnOffer) {
                    EXPECT_FALSE(analyzer.TakeOffered(const_cast<CArticleHeader*>(leftOnOffer), texts));
                    leftOnOffer = nullptr;
                }
                CArticleHeader* header = order[i];
                const std::size_t at = run.reverse ? headers.size() - 1 - i : i;
                header->SetFilename(nullptr);
                batch.Offer(i);
                if (i == run.cut) {
                    leftOnOffer = header;
                    throw std::runtime_error("placing failed");
                }
                const HeaderAnalysis reference = run.slow ? reference_analysis::Analyse(header) : expected[at];
                const std::string subject = header->GetSubject();
                if (batch.NameOnly(i)) {
                    treeAnalyzer.EstablishFilename(header);
                    EXPECT_EQ(StoredName(header), expectedNames[at]) << subject;
                } else {
                    texts.prepared = false;
                    ASSERT_TRUE(treeAnalyzer.Parse(header, texts));
                    ExpectTreeTexts(texts, reference, subject);
                    EXPECT_EQ(texts.prepared, reference.filePost) << subject;
                    EXPECT_EQ(StoredName(header), reference.fileName) << subject;
                }
                SubjectAnalysisBatch::Withdraw();
            }, ParallelRangesOptions{1, run.workers});
            EXPECT_EQ(run.cut, kWhole);
        } catch (const std::runtime_error&) {
            EXPECT_EQ(placed, run.cut + 1);
        }
        if (run.cut == kWhole) {
            EXPECT_EQ(placed, headers.size());
        }
        if (HasFailure())
            return;
    }
}

// What the batch works out beside each analysis, against the file tree's
// own working out on the placing thread: the canonical texts, sums and
// keeper PrepareFileTreeTexts gives the analysis' texts; the file name
// stored where SetFilename stores it (a range of the subject or a copy of
// its own, the header marked changed alike); and the attributes the
// header then establishes, those its name gives.  Twin headers take the
// same names the usual way as the oracle.
TEST(SubjectAnalysisEquivalence, BatchWorksOutWhatThePlacingWouldWorkOut)
{
    ScratchFolder folder;
    ListFixture news(folder, kSetTypeSubscription, 7, "News.lst");
    ListFixture nzb(folder, kSetTypeNZB, 8, "Nzb.lst");
    ListFixture twinNews(folder, kSetTypeSubscription, 9, "TwinNews.lst");
    ListFixture twinNzb(folder, kSetTypeNZB, 10, "TwinNzb.lst");
    const std::vector<CArticleHeader*> headers = BatchHeaders(news, nzb, 57, 6000);
    const std::vector<CArticleHeader*> twins = BatchHeaders(twinNews, twinNzb, 57, 6000);
    FileTreeAnalyzer& treeAnalyzer = GetFileTreeAnalyzer();
    SubjectAnalysisBatch batch;
    batch.Analyse(headers, {64, 4});
    FileTreeTexts ahead, expected, texts;
    auto inSubject = [](const CArticleHeader* header) {
        const std::string_view view = header->FileNameView();
        const char* subject = header->GetSubject();
        return subject && view.data() >= subject && view.data() < subject + std::strlen(subject);
    };
    int prepared = 0, placed = 0;
    for (std::size_t i = 0; i < headers.size(); ++i) {
        CArticleHeader* header = headers[i];
        CArticleHeader* twin = twins[i];
        const std::string subject = header->GetSubject();
        batch.TextsOf(i, ahead);
        // The oracle: the raw texts prepared on this thread.
        expected = ahead;
        expected.prepared = false;
        PrepareFileTreeTexts(expected);
        ASSERT_EQ(ahead.prepared, !batch.NameOnly(i) && ahead.filePost) << subject;
        if (ahead.prepared) {
            ++prepared;
            PrepareFileTreeTexts(ahead);
            EXPECT_EQ(ahead.fileSeries, expected.fileSeries) << subject;
            EXPECT_EQ(ahead.canonSeries, expected.canonSeries) << subject;
            EXPECT_EQ(ahead.canonFileSeries, expected.canonFileSeries) << subject;
            EXPECT_EQ(ahead.seriesSum, expected.seriesSum) << subject;
            EXPECT_EQ(ahead.fileSeriesSum, expected.fileSeriesSum) << subject;
            EXPECT_EQ(ahead.keySum, expected.keySum) << subject;
            EXPECT_EQ(ahead.keeper, expected.keeper) << subject;
        }
        // Taken as the file tree takes it (the name alone for a header
        // naming a stored series), against the twin storing the same name
        // the usual way; both headers start out clean.
        header->ClearDirty();
        twin->ClearDirty();
        batch.Offer(i);
        if (batch.NameOnly(i)) {
            treeAnalyzer.EstablishFilename(header);
        } else {
            ASSERT_TRUE(treeAnalyzer.Parse(header, texts));
            ASSERT_EQ(texts.prepared, ahead.prepared) << subject;
        }
        if (!ahead.fileName.empty())
            twin->SetFilename(ahead.fileName.c_str());
        ASSERT_EQ(StoredName(header), StoredName(twin)) << subject;
        EXPECT_EQ(inSubject(header), inSubject(twin)) << subject;
        EXPECT_EQ(header->IsDirty(), twin->IsDirty()) << subject;
        placed += inSubject(header);
        // The attributes the header establishes are those its name gives.
        header->EstablishFileAttributes();
        twin->EstablishFileAttributes();
        const FileAttributes& a = header->GetFileAttributes();
        const FileAttributes& b = twin->GetFileAttributes();
        EXPECT_TRUE(a.fileKind == b.fileKind && a.volumeNumber == b.volumeNumber &&
                    a.splitPartNumber == b.splitPartNumber && a.par2BlockCount == b.par2BlockCount &&
                    a.splitPart == b.splitPart && a.firstVolume == b.firstVolume &&
                    a.oldStyleRARVolume == b.oldStyleRARVolume)
            << subject;
        SubjectAnalysisBatch::Withdraw();
        if (HasFailure())
            return;
    }
    // The corpus holds both kinds of names and many prepared texts.
    EXPECT_GT(prepared, 1000);
    EXPECT_GT(placed, 1000);
}

// An offered analysis serves only the file tree's next analysis of its
// header, and only while the header's subject, line count, content state
// and set are what it was worked out from; else the header is analysed as
// usual.
TEST(SubjectAnalysisEquivalence, OfferedAnalysisServesOnlyItsUnchangedHeader)
{
    ScratchFolder folder;
    ListFixture news(folder, kSetTypeSubscription, 7, "News.lst");
    ListFixture nzb(folder, kSetTypeNZB, 8, "Nzb.lst");
    const CHeaderAnalyzer& analyzer = CHeaderAnalyzer::GetHeaderAnalyzer();
    FileTreeAnalyzer& treeAnalyzer = GetFileTreeAnalyzer();
    const char* const subject = "Release [1/3] - \"first.part1.rar\" yEnc (1/9)";
    struct Change {
        const char* what;
        void (*apply)(CArticleHeader*);
    };
    const Change changes[] = {
        {"nothing", [](CArticleHeader*) {}},
        {"subject", [](CArticleHeader* h) { h->SetSubject("Other [2/3] - \"second.avi\" yEnc (1/9)", false); }},
        {"lines", [](CArticleHeader* h) { h->SetLines(5); }},
        {"content", [](CArticleHeader* h) { h->SetContent(kContentBody); }},
    };
    for (const Change& change : changes) {
        for (const bool inNZB : {false, true}) {
            ListFixture& f = inNZB ? nzb : news;
            CArticleHeader* header = f.NewHeader(subject, std::string("<o.") + change.what + (inNZB ? "n" : "") + "@x>");
            CArticleHeader* other = f.NewHeader("Other [2/3] - \"second.avi\" yEnc (1/9)", "<p@x>");
            header->SetLines(2000);
            other->SetLines(2000);
            std::vector<CArticleHeader*> headers{header, other};
            SubjectAnalysisBatch batch;
            batch.Analyse(headers);
            FileTreeTexts texts;
            // Offered for one header, asked for another (or through Parse):
            // nothing is taken, and the offer is gone.
            batch.Offer(0);
            EXPECT_FALSE(analyzer.TakeOffered(other, texts));
            EXPECT_FALSE(analyzer.TakeOffered(header, texts));
            // What the header gets after the change is what the reference
            // gives it then.
            batch.Offer(0);
            change.apply(header);
            header->SetFilename(nullptr);
            const bool taken = analyzer.TakeOffered(header, texts);
            EXPECT_EQ(taken, std::string(change.what) == "nothing") << change.what;
            if (!taken) {
                ASSERT_TRUE(treeAnalyzer.Parse(header, texts));
            }
            ExpectTreeTexts(texts, reference_analysis::Analyse(header), change.what);
            EXPECT_EQ(StoredName(header), reference_analysis::Analyse(header).fileName) << change.what;
            // Withdrawn, nothing is offered.
            batch.Offer(1);
            SubjectAnalysisBatch::Withdraw();
            EXPECT_FALSE(analyzer.TakeOffered(other, texts));
        }
    }
}

// Segments of one file one after the other: subjects that differ only in
// runs of digits, at every distance from the name's end, before tails with
// and without dots, quotes, brackets and separators, around names in every
// position, and near the longest subject the name search reads whole.
// Each is what the reference gives it, whatever came before it.
TEST(SubjectAnalysisEquivalence, SubjectsDifferingOnlyInTheirNumbers)
{
    const char* const heads[] = {"Show.Name.S01E02.720p - File 3 of 9 - Show.Name.S01E02.720p.part03.rar",
                                 "Artist - 03 - Title.mp3", "pics 2004 Day 3 - IMG_0012.jpg",
                                 "- Mac.File.sit", "(flac).cue", "name.vol01+02.par2 (x)", ".nfo",
                                 "[01/12] - clip.001.ts", "Release CD1 of 2 name.avi"};
    const char* const gaps[] = {"", " ", " yEnc", " yEnc (", " ....... ", " (ab", " - x - ", " \"", "  File ",
                                " 1234567890123 ", " yEnc (20 parts) x.r", " yEnc (20 parts) .z", " and more.r",
                                " yEnc (20 parts) p.", " yEnc (20 parts) vol.part", " 0123456789abcdef.s"};
    const char* const tails[] = {"", "/20)", ")\"", ".r00", " - end", "/20) 14800000", " (3/4).nfo", "\"\"", ")"};
    std::vector<std::string> subjects;
    const std::string longPad(150, 'y');
    for (const char* head : heads)
        for (const char* gap : gaps)
            for (const char* tail : tails)
                for (const bool pad : {false, true}) {
                    const std::string front = pad ? longPad + " " : "";
                    // The part number grows through widths, the way a
                    // poster's segments follow one another; now and then
                    // other text stands in its place.
                    for (const char* part : {"1", "2", "9", "10", "11", "99", "100", "a", "101", "7", "0.0", "1000",
                                             "\"", "12", ")", "13", "rar", "14", " - ", "15", "16"})
                        subjects.push_back(front + head + gap + part + tail);
                }
    HeaderAnalysis reused;
    for (const std::string& subject : subjects) {
        const HeaderAnalysis expected = reference_analysis::Analyse(subject.c_str(), 2000, 0, false);
        CHeaderAnalyzer::Analyse(subject, 2000, 0, false, reused);
        ASSERT_TRUE(EquivalenceSame(expected, reused)) << subject;
    }
}

namespace {

// A subject with the line count, content state and set kind of its header.
struct SegmentCase {
    std::string subject;
    std::int32_t lines = 0;
    HeaderContentState content = 0;
    bool nzb = false;
};

// Appends a segment's tail: each '#' in it stands for a size or count that
// changes from segment to segment (now and then into a non-digit, or
// nothing).
template <class Pick>
void AppendChangingCounts(std::string& subject, std::string_view tail, const Pick& pick)
{
    for (const char c : tail) {
        if (c != '#') {
            subject += c;
            continue;
        }
        const std::size_t what = pick(30);
        if (what == 0)
            subject += "x";
        else if (what == 1)
            subject += pick(2) ? "1" : " ";
        else if (what > 2)
            subject += std::to_string(pick(std::size_t(1) << (1 + pick(14))));
    }
}

// A file whose segments a corpus interleaves: the subject's text before
// and after the segment counter, the next part and how many there are.
struct SegmentFile {
    std::string front;
    std::string back;
    int part = 1;
    int parts = 1;
    std::int32_t lines = 0;
    HeaderContentState content = 0;
    bool nzb = false;
};

// The segments of several files posted interleaved, as a poster's upload
// reaches the group: each file's subjects differ only in the segment
// number, and they come in shapes near the ones whose whole analysis the
// analyzer reuses from one segment to the next (a quoted name after
// bracketed file numbers) and in shapes just past them: numbers that are
// not bracketed, are 1/1 or count backwards, "k of n", CD numbering, quotes
// after the segment number, bare quoted extensions, segment numbers that
// make "(1/1)", ".00" or non-digits, non-ASCII and over-long subjects,
// trailing blanks, with line counts around every line check and every
// content state.
std::vector<SegmentCase> InterleavedSegments(std::uint32_t seed, int count)
{
    const char* const heads[] = {"", "[PRiVATE]-[AbCdEfGh]-", "Re: ", "\"early\" ", "Caf\xC3\xA9 ", "M\xFC" "ller ",
                                 "CD ", "Show.Name.2024 ", "- ", "(Name) "};
    const char* const numbers[] = {"[%d/%d]", "[%d/%d]", "[%d/%d]", "(%d/%d)", "[%d of %d]", "%d/%d", "[%d/%d ]",
                                   "CD%d/%d", ""};
    const char* const names[] = {"Name.part%02d.rar", "Name.vol%02d+03.par2", "Name.nfo", ".nfo", "", "noext%d",
                                 "Show.Name.S01E%02d.mkv", "COVER.jpg", "(flac).cue", "a - b - %02d - c.mp3",
                                 "x\" \"y%d.rar"};
    const char* const gaps[] = {" yEnc (", " yEnc (", " (", " ", "", "/", " - ", " \"", " yEnc (1/", " 0."};
    const char* const tails[] = {"/%d)", "/%d)", "/%d) 14800000", ")", "", "/1)", "/%d)   \t", " \"late.rar\"",
                                 "/%d) .00", "/%d).nfo", "/%d) \xC3\xA9", "/%d) - #,# KB", "/%d) (#/#)",
                                 "/%d) # \"#.rar\"", "/%d) #\t"};
    const std::int32_t lineCounts[] = {5, 9, 60, 99, 100, 150, 999, 1000, 5000};
    const HeaderContentState contents[] = {0, 0, 0, 0, kContentComplete, kContentBody, kContentDecodedFile};
    std::mt19937 random(seed);
    const auto pick = [&random](std::size_t n) { return std::size_t(random() % n); };

    const auto newFile = [&] {
        SegmentFile f;
        char buffer[512];
        const int files = 1 + int(pick(30));
        const int file = pick(6) == 0 ? files + 1 : 1 + int(pick(std::size_t(files)));
        f.front = heads[pick(std::size(heads))];
        if (pick(12) == 0)
            f.front += std::string(pick(2) ? 240 : 2040, 'p') + " ";
        std::snprintf(buffer, sizeof buffer, numbers[pick(std::size(numbers))], pick(8) == 0 ? 1 : file,
                      pick(8) == 0 ? 1 : files);
        f.front += buffer;
        f.front += " - \"";
        std::snprintf(buffer, sizeof buffer, names[pick(std::size(names))], file);
        f.front += buffer;
        f.front += "\"";
        f.front += gaps[pick(std::size(gaps))];
        f.parts = pick(5) == 0 ? 1 : 2 + int(pick(130));
        std::snprintf(buffer, sizeof buffer, tails[pick(std::size(tails))], f.parts);
        f.back = buffer;
        f.part = pick(4) == 0 ? 1 : 1 + int(pick(std::size_t(f.parts)));
        f.lines = lineCounts[pick(std::size(lineCounts))];
        f.content = contents[pick(std::size(contents))];
        f.nzb = pick(10) == 0;
        return f;
    };
    std::vector<SegmentFile> open;
    std::vector<SegmentCase> cases;
    for (int i = 0; i < count; ++i) {
        while (open.size() < 7)
            open.push_back(newFile());
        const std::size_t which = pick(open.size());
        SegmentFile& f = open[which];
        // Segments mostly come in order, now and then out of it (the
        // first one often late).
        const std::size_t order = pick(8);
        std::string middle =
            std::to_string(order == 0 ? 1 : order == 1 ? 1 + int(pick(std::size_t(f.parts))) : f.part);
        if (pick(40) == 0)
            middle = pick(2) ? "x" : "1.5";
        std::string subject = f.front + middle;
        AppendChangingCounts(subject, f.back, pick);
        // Now and then a segment keeps another line count or content state.
        std::int32_t lines = pick(15) == 0 ? lineCounts[pick(std::size(lineCounts))] : f.lines;
        HeaderContentState content = pick(30) == 0 ? contents[pick(std::size(contents))] : f.content;
        cases.push_back(SegmentCase{std::move(subject), lines, content, f.nzb});
        if (++f.part > f.parts || pick(50) == 0) {
            open[which] = open.back();
            open.pop_back();
        }
    }
    return cases;
}

// The segments of several files posted interleaved whose subjects name
// the file without quotes ("Name - File 3 of 9 - Name.part03.rar yEnc
// (5/26)"), so that the analysis finds the name by its search: each
// file's subjects differ only in the segment number, which grows through
// widths (9, 10, 99, 100), and they come in shapes around the ones whose
// name the analyzer carries from one segment to the next: segment numbers
// right after the name or after other digits (so that the runs merge),
// counters that make "(1/1)", ".00" or non-digits, names with digits and
// numbered items before them, dots, quotes and brackets near the counter,
// file numbers before and after the name, "k of n", non-ASCII and
// over-long subjects, trailing blanks, with line counts around every line
// check and every content state.
std::vector<SegmentCase> UnquotedSegments(std::uint32_t seed, int count)
{
    const char* const heads[] = {"", "Show.Name.S01E02.720p - ", "Re: ", "Artist - 03 - ", "Caf\xC3\xA9 ",
                                 "[PRiVATE]-[AbCdEfGh]-", "pics 2004 Day 3 - ", "CD ", "- ", "Release 2024 ",
                                 "M\xFC" "ller ", "(Name) ", "a.b ", "Show File ", "Show file ", "... "};
    const char* const numbers[] = {"File %d of %d - ", "File %d of %d - ", "[%d/%d] ", "(%d/%d) ", "%d/%d - ",
                                   "[%d of %d] ", "", "", "CD%d/%d ", "%d - "};
    const char* const names[] = {"Name.part%02d.rar", "Name.vol%02d+03.par2", "Name.nfo", ".nfo", "noext%d",
                                 "Show.Name.S01E%02d.mkv", "COVER.jpg", "(flac).cue", "a - b - %02d - c.mp3",
                                 "IMG_%04d.jpg", "Name.r%02d", "Name.%03d", "track%d.flac", "x.7z.%03d",
                                 "pic (%d).jpg", "Name.2024.1080p.WEB-DL.part%d.rar", "name.vol01+02.par2"};
    const char* const gaps[] = {" yEnc (", " yEnc (", " yEnc (", " (", " ", "", "/", " - ", " yEnc (1/", " 0.",
                                " yEnc [", "  File ", " 123", " - 14800000 bytes (", ".", " \"", "-", "_",
                                " yEnc (20 parts) p.", " part ", " 7 ", " yEnc (0", "-yEnc-(part-", "_(",
                                "-----------------(", " x.r", " a.z", "-vol.p", " .r", " (x.s", " x.par"};
    const char* const tails[] = {"/%d)", "/%d)", "/%d)", "/%d) 14800000", ")", "", "/1)", "/%d)   \t",
                                 "/%d) .00", "/%d).nfo", "/%d) \xC3\xA9", "/%d) - #,# KB", "/%d) (#/#)",
                                 "/%d) #\t", "]", "/%d]", " of %d)", "/%d) \"late.rar\"", "/%d) #.rar",
                                 "/%d) [#/#]", "/%d) yEnc"};
    const std::int32_t lineCounts[] = {5, 9, 60, 99, 100, 100, 150, 999, 1000, 5000, 5000};
    const HeaderContentState contents[] = {0, 0, 0, 0, 0, kContentComplete, kContentBody, kContentDecodedFile};
    std::mt19937 random(seed);
    const auto pick = [&random](std::size_t n) { return std::size_t(random() % n); };

    const auto newFile = [&] {
        SegmentFile f;
        char buffer[512];
        const int files = 1 + int(pick(30));
        const int file = pick(6) == 0 ? files + 1 : 1 + int(pick(std::size_t(files)));
        f.front = heads[pick(std::size(heads))];
        if (pick(14) == 0)
            f.front += std::string(pick(3) == 0 ? 2040 : 200 + pick(60), 'p') + " ";
        std::string name;
        std::snprintf(buffer, sizeof buffer, names[pick(std::size(names))], file);
        name = buffer;
        const bool nameFirst = pick(4) == 0;
        std::snprintf(buffer, sizeof buffer, numbers[pick(std::size(numbers))], pick(8) == 0 ? 1 : file,
                      pick(8) == 0 ? 1 : files);
        f.front += nameFirst ? name + " " + buffer : buffer + name;
        f.front += gaps[pick(std::size(gaps))];
        f.parts = pick(5) == 0 ? 1 : 2 + int(pick(pick(3) == 0 ? 1100 : 130));
        // Now and then the count a subject gives is below the segment
        // numbers that follow it.
        std::snprintf(buffer, sizeof buffer, tails[pick(std::size(tails))],
                      pick(6) == 0 ? 1 + int(pick(std::size_t(f.parts))) : f.parts);
        f.back = buffer;
        f.part = pick(4) == 0 ? 1 : 1 + int(pick(std::size_t(f.parts)));
        // Often just before a change of width.
        if (pick(3) == 0)
            f.part = std::min(f.parts, int(pick(2) ? 8 : 97));
        f.lines = lineCounts[pick(std::size(lineCounts))];
        f.content = contents[pick(std::size(contents))];
        f.nzb = pick(10) == 0;
        return f;
    };
    std::vector<SegmentFile> open;
    std::vector<SegmentCase> cases;
    for (int i = 0; i < count; ++i) {
        while (open.size() < 5)
            open.push_back(newFile());
        const std::size_t which = pick(open.size());
        SegmentFile& f = open[which];
        const std::size_t order = pick(10);
        std::string middle =
            std::to_string(order == 0 ? 1 : order == 1 ? 1 + int(pick(std::size_t(f.parts))) : f.part);
        if (pick(40) == 0)
            middle = pick(3) == 0 ? "x" : pick(2) ? "1.5" : "";
        else if (pick(30) == 0)
            middle = "0" + middle;
        std::string subject = f.front + middle;
        AppendChangingCounts(subject, f.back, pick);
        std::int32_t lines = pick(15) == 0 ? lineCounts[pick(std::size(lineCounts))] : f.lines;
        HeaderContentState content = pick(30) == 0 ? contents[pick(std::size(contents))] : f.content;
        cases.push_back(SegmentCase{std::move(subject), lines, content, f.nzb});
        if (++f.part > f.parts || pick(60) == 0) {
            open[which] = open.back();
            open.pop_back();
        }
    }
    return cases;
}

// Each case analysed into one analysis reused from case to case gets
// what the reference gives it; stops at the first that does not.
void ExpectReusedAnalysisGetsTheReference(const std::vector<SegmentCase>& cases)
{
    HeaderAnalysis reused;
    for (const SegmentCase& c : cases) {
        const HeaderAnalysis expected = reference_analysis::Analyse(c.subject.c_str(), c.lines, c.content, c.nzb);
        CHeaderAnalyzer::Analyse(c.subject, c.lines, c.content, c.nzb, reused);
        ASSERT_TRUE(EquivalenceSame(expected, reused))
            << "[" << c.subject << "] " << c.lines << " " << int(c.content) << " " << c.nzb;
    }
}

}  // namespace

// The segments of several files posted interleaved (InterleavedSegments):
// each subject gets what the reference gives it.
TEST(SubjectAnalysisEquivalence, InterleavedSegmentsOfFiles)
{
    ExpectReusedAnalysisGetsTheReference(InterleavedSegments(20261216, 60000));
}

// The segments of files that name their file without quotes, posted
// interleaved (UnquotedSegments): each subject gets what the reference
// gives it, into one reused analysis and through the analysis of the
// header the file tree reads in place.
TEST(SubjectAnalysisEquivalence, UnquotedSegmentsOfFiles)
{
    ExpectReusedAnalysisGetsTheReference(UnquotedSegments(20261216, 80000));
}

namespace {

// The generated overview's subjects with their line counts.
void AddGeneratedSegments(std::vector<SegmentCase>& cases, std::uint32_t seed, std::size_t count)
{
    bench::OverviewGenerator generator(seed);
    const bench::OverviewCorpus corpus = generator.Generate(count);
    for (std::string_view line : corpus.Lines()) {
        // Fields: number, subject, from, date, message-id, references,
        // bytes, lines.
        std::string_view fields[8];
        for (std::string_view& field : fields) {
            const std::size_t tab = std::min(line.find('\t'), line.size());
            field = line.substr(0, tab);
            line.remove_prefix(std::min(tab + 1, line.size()));
        }
        cases.push_back(SegmentCase{std::string(fields[1]), std::stoi(std::string(fields[7])), 0, false});
    }
}

// The headers of the cases given to the file tree's analyzer one at a
// time, then analysed ahead in a batch, against the reference and against
// the placing's own working out (see the tests below); more than
// minimumPrepared of them come prepared each way.
void ExpectSegmentsGetWhatThePlacingWorksOut(const std::vector<SegmentCase>& cases, int minimumPrepared)
{
    ScratchFolder folder;
    ListFixture news(folder, kSetTypeSubscription, 7, "News.lst");
    ListFixture nzb(folder, kSetTypeNZB, 8, "Nzb.lst");
    ListFixture twinNews(folder, kSetTypeSubscription, 9, "TwinNews.lst");
    ListFixture twinNzb(folder, kSetTypeNZB, 10, "TwinNzb.lst");
    std::vector<CArticleHeader*> headers, twins;
    for (std::size_t i = 0; i < cases.size(); ++i)
        for (const bool twin : {false, true}) {
            const SegmentCase& c = cases[i];
            ListFixture& f = c.nzb ? (twin ? twinNzb : nzb) : (twin ? twinNews : news);
            CArticleHeader* header = f.NewHeader(c.subject, "<s" + std::to_string(i) + "@x>");
            header->SetLines(c.lines);
            header->SetContent(c.content);
            (twin ? twins : headers).push_back(header);
        }
    auto inSubject = [](const CArticleHeader* header) {
        const std::string_view view = header->FileNameView();
        const char* subject = header->GetSubject();
        return subject && view.data() >= subject && view.data() < subject + std::strlen(subject);
    };
    FileTreeAnalyzer& treeAnalyzer = GetFileTreeAnalyzer();
    SubjectAnalysisBatch batch;
    FileTreeTexts texts, expected;
    for (const bool ahead : {false, true}) {
        for (CArticleHeader* header : headers)
            header->SetFilename(nullptr);
        for (CArticleHeader* twin : twins)
            twin->SetFilename(nullptr);
        if (ahead)
            batch.Analyse(headers, {64, 4});
        int prepared = 0;
        for (std::size_t i = 0; i < headers.size(); ++i) {
            CArticleHeader* header = headers[i];
            CArticleHeader* twin = twins[i];
            const std::string subject = header->GetSubject();
            const HeaderAnalysis reference = reference_analysis::Analyse(header);
            header->ClearDirty();
            twin->ClearDirty();
            if (ahead)
                batch.Offer(i);
            texts.prepared = false;
            ASSERT_TRUE(treeAnalyzer.Parse(header, texts));
            ExpectTreeTexts(texts, reference, subject);
            if (texts.prepared) {
                ++prepared;
                expected = texts;
                expected.prepared = false;
                PrepareFileTreeTexts(expected);
                EXPECT_EQ(texts.canonSeries, expected.canonSeries) << subject;
                EXPECT_EQ(texts.canonFileSeries, expected.canonFileSeries) << subject;
                EXPECT_EQ(texts.seriesSum, expected.seriesSum) << subject;
                EXPECT_EQ(texts.fileSeriesSum, expected.fileSeriesSum) << subject;
                EXPECT_EQ(texts.keySum, expected.keySum) << subject;
                EXPECT_EQ(texts.keeper, expected.keeper) << subject;
            }
            if (!reference.fileName.empty())
                twin->SetFilename(reference.fileName.c_str());
            ASSERT_EQ(StoredName(header), StoredName(twin)) << subject;
            EXPECT_EQ(inSubject(header), inSubject(twin)) << subject;
            EXPECT_EQ(header->IsDirty(), twin->IsDirty()) << subject;
            header->EstablishFileAttributes();
            twin->EstablishFileAttributes();
            const FileAttributes& a = header->GetFileAttributes();
            const FileAttributes& b = twin->GetFileAttributes();
            EXPECT_TRUE(a.fileKind == b.fileKind && a.volumeNumber == b.volumeNumber &&
                        a.splitPartNumber == b.splitPartNumber && a.par2BlockCount == b.par2BlockCount &&
                        a.splitPart == b.splitPart && a.firstVolume == b.firstVolume &&
                        a.oldStyleRARVolume == b.oldStyleRARVolume)
                << subject;
            SubjectAnalysisBatch::Withdraw();
            if (::testing::Test::HasFailure())
                return;
        }
        // Most later segments take what was worked out before them.
        EXPECT_GT(prepared, minimumPrepared) << ahead;
    }
}

}  // namespace

// The headers of interleaved segments (InterleavedSegments, and a binaries
// group's generated overview) given to the file tree's analyzer one at a
// time, where the later segments of a file take what was worked out for
// an earlier one, and then analysed ahead in a batch: each header gets the
// reference's texts; texts that come prepared hold what
// PrepareFileTreeTexts gives the raw ones; the name is stored where
// SetFilename stores it (the header marked changed alike); and the
// attributes the header then establishes are those its name gives.  Twin
// headers take the same names the usual way as the oracle.
TEST(SubjectAnalysisEquivalence, SegmentsOneAtATimeAndAheadGetWhatThePlacingWorksOut)
{
    std::vector<SegmentCase> cases = InterleavedSegments(1217, 12000);
    AddGeneratedSegments(cases, 1217, 6000);
    ExpectSegmentsGetWhatThePlacingWorksOut(cases, 5000);
}

// The same for the segments of files that name their file without quotes
// (UnquotedSegments), whose later segments take the name's place and
// attributes and the prepared texts worked out for an earlier one when
// their texts are the same.
TEST(SubjectAnalysisEquivalence, UnquotedSegmentsOneAtATimeAndAheadGetWhatThePlacingWorksOut)
{
    std::vector<SegmentCase> cases = UnquotedSegments(1218, 16000);
    AddGeneratedSegments(cases, 1218, 4000);
    ExpectSegmentsGetWhatThePlacingWorksOut(cases, 5000);
}

namespace {

// Subjects that come again unchanged, as the segments of a file do whose
// subject leaves the segment number out: the cases of both segment
// corpora (InterleavedSegments, UnquotedSegments) and of a generated
// overview, each now and then followed by repeats of one of the latest
// twenty (more than the analyzer remembers), a repeat now and then with
// a line count on either side of 100 and 1000, another content state or
// the other set kind.
std::vector<SegmentCase> RepeatedSubjects(std::uint32_t seed, int count)
{
    std::vector<SegmentCase> source = InterleavedSegments(seed, count / 3);
    const std::vector<SegmentCase> unquoted = UnquotedSegments(seed + 1, count / 3);
    source.insert(source.end(), unquoted.begin(), unquoted.end());
    AddGeneratedSegments(source, seed + 2, std::size_t(count / 3));
    const std::int32_t lineCounts[] = {9, 99, 100, 101, 999, 1000, 1001, 5000};
    const HeaderContentState contents[] = {0, kContentComplete, kContentBody, kContentDecodedFile};
    std::mt19937 random(seed);
    const auto pick = [&random](std::size_t n) { return std::size_t(random() % n); };
    std::vector<SegmentCase> cases;
    for (std::size_t i = 0; i < source.size(); ++i) {
        // The corpora follow one another; their cases are mixed a little.
        cases.push_back(source[pick(3) == 0 ? pick(source.size()) : i]);
        for (std::size_t again = pick(4); again > 0; --again) {
            SegmentCase repeat = cases[cases.size() - 1 - pick(std::min<std::size_t>(cases.size(), 20))];
            if (pick(4) == 0)
                repeat.lines = lineCounts[pick(std::size(lineCounts))];
            if (pick(12) == 0)
                repeat.content = contents[pick(std::size(contents))];
            if (pick(12) == 0)
                repeat.nzb = !repeat.nzb;
            cases.push_back(std::move(repeat));
        }
    }
    return cases;
}

}  // namespace

// Subjects that come again (RepeatedSubjects), where a header takes the
// texts worked out for an earlier one with the same subject: each gets
// what the reference gives it, through one reused analysis, through the
// file tree's analyzer one header at a time and analysed ahead, its name
// stored and its attributes established as the placing works them out.
TEST(SubjectAnalysisEquivalence, SubjectsThatComeAgain)
{
    ExpectReusedAnalysisGetsTheReference(RepeatedSubjects(20261217, 30000));
    ExpectSegmentsGetWhatThePlacingWorksOut(RepeatedSubjects(1219, 9000), 5000);
}

// A numbered item between dashes ("Artist - 03 - Title.mp3") counts only
// within the subject's first 254 bytes, which the analysis reads whole: the
// item at every place around that limit, after plain and multi-byte text,
// with and without a name after it, gets what the reference gives.
TEST(SubjectAnalysisEquivalence, NumberedItemsAroundTheReadLimit)
{
    const char* const items[] = {" - 12 - Title.mp3 (1/5)", " - 7 - ", " - 123 - b.jpg", " -1 - x.rar", " - 1234 - a.avi",
                                 " - 03 -", " - 4"};
    HeaderAnalysis reused;
    for (const char* item : items)
        for (std::size_t at = 236; at <= 258; ++at)
            for (const bool wide : {false, true}) {
                std::string subject = wide ? std::string(at % 2, 'p') : std::string(at, 'p');
                while (wide && subject.size() + 2 <= at)
                    subject += "\xC3\xA9";
                subject += item;
                subject += " Name.part1.rar";
                const HeaderAnalysis expected = reference_analysis::Analyse(subject.c_str(), 2000, 0, false);
                CHeaderAnalyzer::Analyse(subject, 2000, 0, false, reused);
                ASSERT_TRUE(EquivalenceSame(expected, reused)) << subject;
            }
}
// The later segments of a file whose name the search finds may read
// otherwise than the earlier ones past the name: a segment number that
// passes the count the subject gives drops the file numbers (and the
// title they cut), one that runs into the first word changes it, one the
// title's number keeper lands on changes the title and series text, and
// widths change at 9, 99 and 999.  One file after the other and two
// interleaved, each segment gets the reference's analysis, and its texts,
// name and attributes as the placing works them out.
TEST(SubjectAnalysisEquivalence, SearchedNamesWhoseLaterSegmentsReadOtherwise)
{
    const char* const files[] = {"Show File Name.part01.rar yEnc (%d/5)",
                                 "Name.part01.rar yEnc (%d/5)",
                                 "Show - Name.part01.rar yEnc (%d/10) x",
                                 "a.b Name.vol04+03.par2 File 4 of 4 -   %d",
                                 "Name.vol04+03.par2 - File 4 of 9 - %d - end",
                                 "(Name.part01.rar)-----------------(%d/26) x",
                                 "Show File Name.part01.rar yEnc (%d/5) 14800000",
                                 "Show File Name.part01.rar yEnc (1/%d)",
                                 "track5.flac - Artist 2024 -   %d - x",
                                 "Name.part01.rar - 2024 -                %d",
                                 "Name.part01.rar -----------------%d x.rar",
                                 "Name.part01.rar yEnc x.r%d/26)",
                                 "Name.part01.rar yEnc x.par%d (3/26)",
                                 "Name.part01.rar yEnc .z%d)"};
    const int counters[] = {1, 2, 4, 5, 6, 9, 10, 11, 98, 99, 100, 101, 999, 1000, 7};
    std::vector<SegmentCase> cases;
    char buffer[256];
    const auto add = [&](const char* file, int counter) {
        std::snprintf(buffer, sizeof buffer, file, counter);
        cases.push_back(SegmentCase{buffer, 2000, 0, false});
    };
    for (const char* file : files)
        for (const int counter : counters)
            add(file, counter);
    for (std::size_t f = 0; f + 1 < std::size(files); ++f)
        for (const int counter : counters) {
            add(files[f], counter);
            add(files[f + 1], counter);
        }
    ExpectReusedAnalysisGetsTheReference(cases);
    ExpectSegmentsGetWhatThePlacingWorksOut(cases, 200);
}
