/*
 * Checks how a post's subject and line count are turned into a file name, file numbers, a title
 * and the verdict whether it is a file post. Each test makes headers on a list in a scratch
 * folder, sets subject and lines, and runs the analyzer on them. The first tests compare with
 * fixed answers. The later ones take a plain Parse as the measure and hold the other ways to a
 * result against it: analyses kept for later, texts copied into reused strings, and calls from
 * several threads. Lines have to be set before the analysis, since the verdict depends on them,
 * and Parse also writes the file name into the header.
 */
#include "headers/CHeaderAnalyzer.h"
#include "headers/CArticleHeader.h"

#include "headers/HeaderTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

#include <string>
#include <thread>
#include <vector>

using namespace varn;
using namespace varn::test;

namespace {

// Two analyses agree in every result.
bool HeaderAnalyzerSameAnalysis(const HeaderAnalysis& a, const HeaderAnalysis& b)
{
    // The members are compared one by one, so a member added to HeaderAnalysis is not covered by
    // the tests below until it is added here.
    return a.filePost == b.filePost && a.fileName == b.fileName && a.fileKind == b.fileKind && a.title == b.title &&
           a.seriesText == b.seriesText && a.firstWord == b.firstWord && a.fileNumber == b.fileNumber &&
           a.fileCount == b.fileCount && a.cover == b.cover && a.quoted == b.quoted &&
           a.cleanedSubject == b.cleanedSubject && a.restOfSubject == b.restOfSubject &&
           a.fileNamePosition == b.fileNamePosition && a.fileNameLength == b.fileNameLength &&
           a.bracketed == b.bracketed && a.numericIdentifierPosition == b.numericIdentifierPosition;
}

}  // namespace

TEST(HeaderAnalyzer, CleanSubjectRemovesSingleFileMarkers)
{
    struct Case {
        std::string subject;
        std::string cleaned;
    };
    // Only "(1/1)" is taken out; "(2/3)" stays. A yEnc word directly before the marker goes with
    // it, even as "yEnc4", while one after the marker stays.
    const Case cases[] = {
        {"abc yEnc4 (1/1) def", "abc def"},
        {"abc yEnc (1/1) def", "abc def"},
        {"abc (1/1)", "abc"},
        {"abc  \t", "abc"},
        // Before the first quote the marker belongs to the text.
        {"(1/1) \"file.rar\"", "(1/1) \"file.rar\""},
        {"\"file.rar\" (1/1) yEnc", "\"file.rar\" yEnc"},
        // Without a quote the first '.' decides.
        {"file.rar (1/1) yEnc", "file.rar yEnc"},
        {"(1/1) file.rar yEnc", "(1/1) file.rar yEnc"},
        {"no marker (2/3)", "no marker (2/3)"},
        // Another encoding is read as such.
        {"caf\xE9 (2/3)", "caf\xC3\xA9 (2/3)"},
    };
    for (const Case& c : cases) {
        std::string cleaned;
        ASSERT_TRUE(CHeaderAnalyzer::CleanSubject(c.subject, cleaned)) << c.subject;
        EXPECT_EQ(cleaned, c.cleaned) << c.subject;
    }
    std::string cleaned;
    // An overlong subject is cut to the limit and still counts as a success.
    ASSERT_TRUE(CHeaderAnalyzer::CleanSubject(std::string(3000, 'x'), cleaned));
    EXPECT_EQ(cleaned.size(), kMaxCleanedSubjectLength);
}

TEST(HeaderAnalyzer, WhichPostsAreFilePosts)
{
    ScratchFolder folder;
    struct Case {
        const char* subject;
        std::int32_t lines;
        std::int16_t setType;
        bool filePost;
    };
    // The same subject appears with different line counts or list types, so each pair of rows
    // shows what tips the verdict. The quoted picture passes with 30 lines and fails with 9; as a
    // reply it fails with 60 and passes with 150. On an NZB list even a subject without a file
    // name is a file post.
    const Case cases[] = {
        {"Holiday pictures part one", 30, kSetTypeSubscription, false},
        {"Holiday pictures part one", 30, kSetTypeNZB, true},
        {"Holiday... pictures", 30, kSetTypeSubscription, false},
        {"\"beach.jpg\" yEnc", 30, kSetTypeSubscription, true},
        {"\"beach.jpg\" yEnc", 9, kSetTypeSubscription, false},
        {"Re: \"beach.jpg\" yEnc", 60, kSetTypeSubscription, false},
        {"Re: \"beach.jpg\" yEnc", 150, kSetTypeSubscription, true},
        // A name of unknown kind is a file post only from 100 lines on.
        {"notes.xyzzy here", 60, kSetTypeSubscription, false},
        {"notes.xyzzy here", 150, kSetTypeSubscription, true},
    };
    int id = 1;
    for (const Case& c : cases) {
        // The type belongs to the list and not to the header, so each case gets a list of its own,
        // with its own number and file name in the shared folder.
        ListFixture f(folder, c.setType, id, "H" + std::to_string(id) + ".lst");
        ++id;
        CArticleHeader* header = f.NewHeader("", "<h@x>");
        header->SetSubject(c.subject, false);
        header->SetLines(c.lines);
        const HeaderAnalysis analysis = CHeaderAnalyzer::GetHeaderAnalyzer().Parse(header);
        EXPECT_EQ(analysis.filePost, c.filePost) << c.subject << " " << c.lines;
    }
}

TEST(HeaderAnalyzer, NamesNumbersAndTitleOfAReleaseSubject)
{
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeSubscription);
    // The subject as the header keeps it (no part indicator to strip).
    CArticleHeader* header = f.NewHeader("", "<h@x>");
    header->SetSubject("Show [03/10] - \"file.part03.rar\" yEnc", false);
    header->SetLines(2000);
    const HeaderAnalysis a = CHeaderAnalyzer::GetHeaderAnalyzer().Parse(header);
    EXPECT_TRUE(a.filePost);
    EXPECT_EQ(a.fileName, "file.part03.rar");
    EXPECT_EQ(a.fileKind, kKindRAR);
    EXPECT_TRUE(a.quoted);
    EXPECT_EQ(a.fileNumber, 3);
    EXPECT_EQ(a.fileCount, 10);
    EXPECT_TRUE(a.bracketed);
    EXPECT_TRUE(a.FoundReleaseString());
    EXPECT_EQ(a.title, "Show");
    EXPECT_EQ(a.firstWord, "Show");
    // Parse has a side effect: the name it found is now stored in the header as well.
    EXPECT_STREQ(header->GetFilename(), "file.part03.rar");
}

TEST(HeaderAnalyzer, FileNumbers)
{
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeSubscription);
    struct Case {
        const char* subject;
        std::int32_t number;
        std::int32_t count;
        bool bracketed;
    };
    // A number of -1 with a count of 0 means none was found. "CD 2/3" counts discs and is passed
    // over with or without the space, so in the third row only [04/12] is left to give 4 of 12. "4
    // of 12" is accepted as well, but not as bracketed.
    const Case cases[] = {
        {"Album CD 2/3 - \"track01.mp3\" yEnc", -1, 0, false},
        {"Album CD2/3 - \"track01.mp3\" yEnc", -1, 0, false},
        {"Album CD 2/3 \"track01.mp3\" [04/12] yEnc", 4, 12, true},
        {"Album 4 of 12 \"track01.mp3\" yEnc", 4, 12, false},
        // A bracketed pair replaces an unbracketed one.
        {"Album 2/9 \"track01.mp3\" [05/12] yEnc", 5, 12, true},
        // Numbers that count down are no file numbers.
        {"Album 9/3 \"track01.mp3\" yEnc", -1, 0, false},
    };
    for (const Case& c : cases) {
        CArticleHeader* header = f.NewHeader("", "<h@x>");
        header->SetSubject(c.subject, false);
        header->SetLines(2000);
        const HeaderAnalysis a = CHeaderAnalyzer::GetHeaderAnalyzer().Parse(header);
        EXPECT_EQ(a.fileNumber, c.number) << c.subject;
        EXPECT_EQ(a.fileCount, c.count) << c.subject;
        EXPECT_EQ(a.bracketed, c.bracketed) << c.subject;
    }
}

TEST(HeaderAnalyzer, AnalysesOfSeveralThreadsStayApart)
{
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeNZB);
    std::vector<CArticleHeader*> headers;
    // Each subject carries its own index in the name, so a result that slipped over from another
    // thread has the wrong name: header 3 must give "name3.rar".
    for (int i = 0; i < 8; ++i)
        headers.push_back(f.NewHeader("Set [0" + std::to_string(i + 1) + "/09] - \"name" + std::to_string(i) +
                                          ".rar\" yEnc",
                                      "<h" + std::to_string(i) + "@x>"));
    // The vector has its full size before the threads start, and each thread writes only its own
    // element, so no lock is needed. The index is captured by value because the loop goes on
    // changing it.
    std::vector<HeaderAnalysis> results(headers.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < headers.size(); ++i)
        threads.emplace_back([&, i] {
            for (int round = 0; round < 20; ++round)
                results[i] = CHeaderAnalyzer::GetHeaderAnalyzer().EstablishFilename(headers[i]);
        });
    for (std::thread& thread : threads)
        thread.join();
    for (std::size_t i = 0; i < headers.size(); ++i)
        EXPECT_EQ(results[i].fileName, "name" + std::to_string(i) + ".rar");
}

// A kept analysis serves only an unchanged header, and serves it as a new
// analysis would, file name included.
TEST(HeaderAnalyzer, KeptAnalysisServesOnlyTheUnchangedHeader)
{
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeSubscription);
    const CHeaderAnalyzer& analyzer = CHeaderAnalyzer::GetHeaderAnalyzer();
    const auto same = HeaderAnalyzerSameAnalysis;
    struct Case {
        const char* change;
        std::function<void(CArticleHeader*)> edit;
    };
    // The first row leaves the header as it was; each of the others changes one thing after the
    // analysis was kept. In the last one an outdated answer would still report file 3 and
    // "file.part03.rar" instead of file 4 and "next.part04.rar".
    const Case cases[] = {
        {"none", [](CArticleHeader*) {}},
        {"file name", [](CArticleHeader* h) { h->SetFilename("other.bin"); }},
        {"lines", [](CArticleHeader* h) { h->SetLines(5); }},
        {"subject", [](CArticleHeader* h) { h->SetSubject("Show [04/10] - \"next.part04.rar\" yEnc", false); }},
    };
    for (const Case& c : cases) {
        CArticleHeader* header = f.NewHeader("", "<h@x>");
        header->SetSubject("Show [03/10] - \"file.part03.rar\" yEnc", false);
        header->SetLines(2000);
        analyzer.ParseAndKeep(header);
        c.edit(header);
        // The name is saved after the edit and before ParseKept, which may store another one. A
        // missing name is read as an empty text.
        const std::string before = header->GetFilename() ? header->GetFilename() : "";
        const HeaderAnalysis kept = analyzer.ParseKept(header);
        const std::string storedName = header->GetFilename() ? header->GetFilename() : "";
        // Putting the earlier name back gives Parse the same header that ParseKept saw, so both
        // the analyses and the names they store can be compared.
        header->SetFilename(before.c_str());
        const HeaderAnalysis fresh = analyzer.Parse(header);
        EXPECT_TRUE(same(kept, fresh)) << c.change;
        EXPECT_EQ(storedName, header->GetFilename()) << c.change;
    }
    // Handed out once: a second ParseKept analyses anew (with the same
    // result).
    CArticleHeader* header = f.NewHeader("Show [05/10] - \"file.part05.rar\" yEnc", "<h2@x>");
    header->SetLines(2000);
    const HeaderAnalysis first = analyzer.ParseAndKeep(header);
    EXPECT_TRUE(same(analyzer.ParseKept(header), first));
    EXPECT_TRUE(same(analyzer.ParseKept(header), first));
}

// Keep analyses straight into the kept analysis, and the analysis reuses its
// match lists and name buffers from one header to the next: every header,
// in any order, still gets what a lone Parse gives it.
TEST(HeaderAnalyzer, KeptAndReusedAnalysesMatchAFreshParse)
{
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeSubscription);
    const CHeaderAnalyzer& analyzer = CHeaderAnalyzer::GetHeaderAnalyzer();
    const auto same = HeaderAnalyzerSameAnalysis;
    // Names past the 254 characters the series analysis reads, with a
    // two-byte character where they are cut.
    const std::string longName = std::string(253, 'a') + "\xC3\xA9" + std::string(40, 'b') + ".part01.rar";
    // In longName the two bytes of the accented letter stand at 254 and 255, so a cut after 254
    // bytes would fall between them. The other subjects vary in how many names and numbers they
    // hold, down to no number at all and a quoted name that is only an extension.
    const std::string subjects[] = {
        "Show [03/10] - \"file.part03.rar\" yEnc",
        "\"first.nfo\" \"second.part02.rar\" (2/15) yEnc",
        "Artist - 03 - Title.mp3 (1/4)",
        "no numbers here.mkv",
        "Release [1 of 3] \"" + longName + "\" yEnc",
        longName + " (01/20)",
        "\".nfo\" Some Release (1/2)",
    };
    // One result for each subject, in the same order, so index i below finds its counterpart.
    std::vector<HeaderAnalysis> alone;
    for (const std::string& subject : subjects) {
        CArticleHeader* header = f.NewHeader(subject.c_str(), "<alone@x>");
        header->SetLines(2000);
        alone.push_back(analyzer.Parse(header));
    }
    // Backwards, then forwards through Keep: the reused lists never carry a
    // match from one subject into the next.
    for (int pass = 0; pass < 2; ++pass)
        for (std::size_t k = 0; k < std::size(subjects); ++k) {
            const std::size_t i = pass == 0 ? std::size(subjects) - 1 - k : k;
            CArticleHeader* header = f.NewHeader(subjects[i].c_str(), "<kept@x>");
            header->SetLines(2000);
            // Keep returns nothing, so its result is seen through the first ParseKept, which uses
            // it up. ParseAndKeep then keeps another for the last ParseKept to take.
            analyzer.Keep(header);
            EXPECT_TRUE(same(analyzer.ParseKept(header), alone[i])) << subjects[i];
            EXPECT_TRUE(same(analyzer.ParseAndKeep(header), alone[i])) << subjects[i];
            EXPECT_TRUE(same(analyzer.ParseKept(header), alone[i])) << subjects[i];
        }
}

// The texts the file tree takes, copied into strings that held longer or
// shorter texts before (of every length the copy treats apart), and taken
// again for later headers with the same subjects, are those of the
// analysis, prepared as the tree prepares them.
TEST(HeaderAnalyzer, TreeTextsCopiedOverEarlierOnesMatchTheAnalysis)
{
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeSubscription);
    const CHeaderAnalyzer& analyzer = CHeaderAnalyzer::GetHeaderAnalyzer();
    const std::size_t lengths[] = {1, 3, 5, 9, 17, 31, 40, 70, 130};
    std::vector<std::string> subjects;
    // The length n sets both the title and the stem of the name: n = 3 gives a title of "Txx" and
    // a file name of "nnn.part01.rar".
    for (const std::size_t n : lengths)
        subjects.push_back("T" + std::string(n - 1, 'x') + " [01/10] - \"" + std::string(n, 'n') +
                           ".part01.rar\" yEnc");
    // This one object goes through all passes, so each header's texts land in strings still
    // holding those of the header before.
    FileTreeTexts reused;
    // Forwards, backwards, then in a shuffled order.
    for (int pass = 0; pass < 3; ++pass)
        for (std::size_t k = 0; k < subjects.size(); ++k) {
            // In the last pass k * 4 modulo 9 visits 0, 4, 8, 3, 7, 2, 6, 1, 5, each length once.
            // That works because 4 and 9 have no common factor; with an even number of lengths
            // some would be skipped.
            const std::size_t i = pass == 0 ? k : pass == 1 ? subjects.size() - 1 - k : (k * 4) % subjects.size();
            CArticleHeader* header = f.NewHeader(subjects[i].c_str(), "<reused@x>");
            header->SetLines(2000);
            const HeaderAnalysis analysis = analyzer.Parse(header);
            FileTreeTexts expected;
            expected.filePost = analysis.filePost;
            // The names cross over here: the analysis's title becomes the tree's seriesText, and
            // the analysis's seriesText becomes its fileSeries.
            expected.seriesText = analysis.title;
            expected.fileSeries = analysis.seriesText;
            expected.firstWord = analysis.firstWord;
            expected.fileName = analysis.fileName;
            PrepareFileTreeTexts(expected);
            // The flag is cleared before the new texts go in, since this object was already
            // prepared for the previous header; expected is built anew each time.
            reused.prepared = false;
            analyzer.ParseTexts(header, reused);
            PrepareFileTreeTexts(reused);
            // Checked first and fatal, so that the comparisons below are made on the texts of real
            // file posts.
            ASSERT_TRUE(expected.filePost) << subjects[i];
            EXPECT_EQ(reused.filePost, expected.filePost) << subjects[i];
            EXPECT_EQ(reused.seriesText, expected.seriesText) << subjects[i];
            EXPECT_EQ(reused.fileSeries, expected.fileSeries) << subjects[i];
            EXPECT_EQ(reused.firstWord, expected.firstWord) << subjects[i];
            EXPECT_EQ(reused.fileName, expected.fileName) << subjects[i];
            // The kind is compared with the analysis directly, because it was not copied into
            // expected above.
            EXPECT_EQ(reused.fileKind, analysis.fileKind) << subjects[i];
            EXPECT_EQ(reused.canonSeries, expected.canonSeries) << subjects[i];
            EXPECT_EQ(reused.canonFileSeries, expected.canonFileSeries) << subjects[i];
            EXPECT_EQ(reused.seriesSum, expected.seriesSum) << subjects[i];
            EXPECT_EQ(reused.fileSeriesSum, expected.fileSeriesSum) << subjects[i];
            EXPECT_EQ(reused.keySum, expected.keySum) << subjects[i];
            EXPECT_EQ(reused.keeper, expected.keeper) << subjects[i];
        }
}
