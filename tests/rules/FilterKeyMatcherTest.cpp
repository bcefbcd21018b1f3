/*
 * Checks which article headers and files a filter criterion matches, as plain true or false. The
 * fixture turns a key, a relation number and a value text into a predicate by way of a match
 * object and passes it to FilterKeyMatcher. The matcher's rules differ in places from the
 * predicates' own compare, for instance for an AND without terms or an invalid pattern. An
 * optional flag reports relations that a numeric key cannot answer. Clock, stored texts and
 * collection names are set by the tests through fixture members.
 */
#include "rules/FilterKeyMatcher.h"

#include "headers/CFileSet.h"
#include "headers/TreeTestSupport.h"
#include "rules/CFilterMatchObject.h"
#include "rules/CFilterObject.h"
#include "rules/CVarnSelect.h"
#include "rules/RuleTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

using namespace varn;
using namespace varn::test;

namespace {

// 2026-06-10 12:00 GMT as a program date: a day start plus half a day.
constexpr ProgramDate kDayStart = 797472000;
// At noon the cutoff of a day test falls inside a day, with that day's start and end on different
// sides of it.
constexpr ProgramDate kNow = kDayStart + 12 * 3600;

class Matching : public ::testing::Test {
protected:
    // criteria takes the address of host, so host is declared first and outlives it.
    Matching() : criteria(&host) {}

    // The predicate of one criterion.
    std::unique_ptr<CVarnSelect> Criterion(std::uint32_t key, std::int16_t relation, const char* value)
    {
        // The type code has to fit the variable behind the pointer: 'magn' for the 32-bit key,
        // 'shor' for the 16-bit relation. The value is given as text even for numeric keys.
        auto* match = new (&criteria) CFilterMatchObject(&criteria);
        match->setValue(kPropMatchKey, 'magn', &key);
        match->setValue(kPropMatchRelation, 'shor', &relation);
        match->setValue(kPropMatchValue, 'cstr', value);
        // The match object stays in the list, while the predicate made from it belongs to the
        // caller.
        criteria.AddObjectNoWrite(match);
        return std::unique_ptr<CVarnSelect>(match->GetKey());
    }
    bool Matches(std::uint32_t key, std::int16_t relation, const char* value, CArticleHeader* header,
                 bool* unsupported = nullptr)
    {
        return FilterKeyMatcher::KeyMatchesHeader(Criterion(key, relation, value).get(), *header, unsupported);
    }

    FixedRuleClock clock{kNow};
    RuleAccessDouble access;
    RuleHeaders headers;
    CFilterObjectList host;
    CFilterMatchObjectList criteria;
};

}  // namespace

// Relation 10 is less and 9 is greater, both strict. A line count can still grow while parts are
// missing, so 40 is not accepted as less than 100 until all three parts are there. With a limit of
// exactly 40 neither relation matches.
TEST_F(Matching, LinesBelowANumberWaitForEveryPart)
{
    CArticleHeader* partial = headers.Make("movie (1/3)", "a@b", 40);
    partial->CreateParts(3);
    partial->ClonePart(1, 0, 5000, "<p1@x>");
    EXPECT_FALSE(Matches(8800, 10, "100", partial));
    partial->ClonePart(2, 0, 5000, "<p2@x>");
    partial->ClonePart(3, 0, 5000, "<p3@x>");
    EXPECT_TRUE(Matches(8800, 10, "100", partial));
    EXPECT_FALSE(Matches(8800, 10, "40", partial));
    EXPECT_TRUE(Matches(8800, 9, "39", partial));
    EXPECT_FALSE(Matches(8800, 9, "40", partial));

    // The size is the estimate of the whole post.
    EXPECT_TRUE(Matches(8801, 9, "14999", partial));
    // Three parts of 5000 make 15000, which is not greater than itself.
    EXPECT_FALSE(Matches(8801, 9, "15000", partial));
}

TEST_F(Matching, GroupCount)
{
    CArticleHeader* two = headers.Make("s");
    // Each group:number pair after the host name counts, so this gives 2.
    two->SetXref("host a.b:1 c.d:2");
    CArticleHeader* five = headers.Make("s");
    five->SetXref("host a:1 b:2 c:3 d:4 e:5");
    CArticleHeader* none = headers.Make("s");
    none->SetXref(nullptr);
    EXPECT_TRUE(Matches(8814, 10, "3", two));
    EXPECT_FALSE(Matches(8814, 10, "3", five));
    EXPECT_FALSE(Matches(8814, 10, "3", none)) << "a count of 0 never matches";
    EXPECT_TRUE(Matches(8814, 9, "3", five));
    // Relation 7 leaves the flag alone on this key, while relation 3 on the same key sets it, as a
    // later test shows.
    bool unsupported = false;
    EXPECT_FALSE(Matches(8814, 7, "3", two, &unsupported));
    EXPECT_FALSE(unsupported) << "text tests on the count are simply no match";
}

// The cutoff is 797515200 - 604800 = 796910400, noon of its day. A header counts by its whole day:
// older needs that day to end before the cutoff, newer needs it to start after. A header from the
// cutoff's own day is therefore neither.
TEST_F(Matching, DaysCountFromTheEdgesOfTheHeadersDay)
{
    const ProgramDate cutoff = kNow - 7 * kSecondsPerDay;
    struct Case {
        ProgramDate date;
        bool older;   // relation 9
        bool newer;   // relation 10
    } cases[] = {
        {kDayStart - 8 * kSecondsPerDay + 100, true, false},    // its day ended before the cutoff
        {kDayStart - 7 * kSecondsPerDay + 100, false, false},   // the cutoff lies inside its day
        {kDayStart - 6 * kSecondsPerDay, false, true},          // its day started after the cutoff
        {kNow, false, true},
    };
    // The table assumes that the cutoff falls into this day.
    ASSERT_EQ(RoundDateDown(cutoff), kDayStart - 7 * kSecondsPerDay);
    for (const Case& c : cases) {
        CArticleHeader* header = headers.Make("s", "a@b", 10, c.date);
        EXPECT_EQ(Matches(8808, 9, "7", header), c.older) << c.date;
        EXPECT_EQ(Matches(8808, 10, "7", header), c.newer) << c.date;
    }
}

TEST_F(Matching, TextTests)
{
    CArticleHeader* empty = headers.Make("");
    EXPECT_FALSE(Matches(8817, 7, "x", empty));
    EXPECT_FALSE(Matches(8817, 8, "x", empty)) << "no text never matches, whatever the sense";

    CArticleHeader* header = headers.Make("Holiday pictures", "Jane Doe <jane@news.example>");
    header->SetFilename("beach.jpg");
    // Relations 1 to 8 come in pairs whose even member is the negation: whole text with wildcards,
    // beginning, end, and part. 13 is a regular expression. Unlike in compare, a pattern of .jpg
    // does not bring the dot back to the extension. The rows for 8819 and 8815 rely on values that
    // Make fills in.
    struct Case {
        std::uint32_t key;
        std::int16_t relation;
        const char* value;
        bool matches;
    } cases[] = {
        {8816, 1, "jane@news.example", true},
        {8816, 2, "jane@news.example", false},
        {8816, 1, "*@news.example", true},
        {8816, 2, "*@other.example", true},
        {8816, 3, "jane doe", true},
        {8817, 3, "holiday", true},
        {8817, 4, "holiday", false},
        {8817, 5, "PICTURES", true},
        {8817, 7, "day pic", true},
        {8817, 8, "day pic", false},
        {8817, 13, "^holi.*res$", true},
        {8838, 1, "jpg", true},
        {8838, 1, ".jpg", false},
        {8837, 6, ".nfo", true},
        {8837, 1, "beach.jpg", true},
        {8819, 1, "<m@x>", true},
        {8815, 7, "alt.test", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Matches(c.key, c.relation, c.value, header), c.matches)
            << c.key << " relation " << c.relation << " " << c.value;

    // Without a file name, the file name criterion reads the subject.
    EXPECT_TRUE(Matches(8837, 3, "holiday", headers.Make("Holiday pictures")));
}

TEST_F(Matching, StoredArticleTextsNeverMatchAHeader)
{
    CArticleHeader* stored = headers.Make("report", "a@b", 10, 1000, 5);
    access.bodies[5] = "the body";
    access.fullHeaders[5] = "Path: x";
    // Both texts are present under the article's number, yet even the negated relation 8 gives no
    // match.
    EXPECT_FALSE(Matches(8829, 7, "body", stored));
    EXPECT_FALSE(Matches(8829, 8, "nothing", stored));
    EXPECT_FALSE(Matches(8828, 7, "Path", stored));

    // References: contains waits for the body, wildcards do not.
    CArticleHeader* reply = headers.Make("Re: report");
    reply->SetReferencesText("<root@x>");
    // Relation 7 fails until the header's content is marked as a body, while relation 1 reads the
    // same references at once.
    EXPECT_FALSE(Matches(8830, 7, "root", reply));
    EXPECT_TRUE(Matches(8830, 1, "<root@x>", reply));
    reply->SetContent(kContentBody);
    EXPECT_TRUE(Matches(8830, 7, "root", reply));
}

TEST_F(Matching, CollectionNames)
{
    CArticleHeader* inCollection = headers.Make("part one", "a@b", 10, 1000, 8);
    // The name is looked up by article number at the time of the test, so changing this entry
    // affects the header already made.
    access.collections[8] = "Holiday Series";
    EXPECT_TRUE(Matches(8839, 3, "holiday", inCollection));
    access.collections[8] = "";
    EXPECT_FALSE(Matches(8839, 8, "x", inCollection)) << "a collection without a name gives no text";

    // A collection of the file tree: its file-name series, unless it shows
    // its own series text.
    TreeList tree;
    CArticleHeader* member = tree.Header("<c1@x>", 1000, "Holiday - \"beach01.jpg\" yEnc (1/1)");
    CFileSet* collection = CFileSet::Make(0, "Holiday pictures", tree.list.get());
    tree.Sets().AddFileSet(collection);
    member->SetFileSet(collection);
    // The set now has two texts. The file-name series is used until it is switched off below, and
    // then the set's own text.
    collection->SetSeriesFromFileName("beach");
    EXPECT_TRUE(Matches(8839, 1, "beach", member));
    collection->SetUsesFileNameSeries(false);
    EXPECT_TRUE(Matches(8839, 1, "Holiday pictures", member));
    member->SetFileSet(nullptr);

    // Without a collection: the file name the subject gives.
    CArticleHeader* alone = headers.Make("Trip - \"notes.txt\" yEnc (1/1)", "a@b", 120);
    EXPECT_TRUE(Matches(8839, 1, "notes.txt", alone));
    // This subject names no file, and without a text the negated relation 8 fails too.
    EXPECT_FALSE(Matches(8839, 8, "x", headers.Make("a plain question", "a@b", 5)));
}

TEST_F(Matching, TestsThatCannotBeAskedOfANumberAreNoMatch)
{
    CArticleHeader* header = headers.Make("s", "a@b", 100);
    struct Case {
        std::uint32_t key;
        std::int16_t relation;
    } cases[] = {{8800, 1}, {8801, 7}, {8808, 13}, {8814, 3}, {8836, 11}, {8808, 11}};
    // The flag tells these apart from ordinary mismatches. The value equals the header's 100
    // lines, so the first case fails because of its relation and not its number.
    for (const Case& c : cases) {
        bool unsupported = false;
        EXPECT_FALSE(Matches(c.key, c.relation, "100", header, &unsupported)) << c.key << " " << c.relation;
        EXPECT_TRUE(unsupported) << c.key << " " << c.relation;
    }
    // In an OR node the other terms still decide.
    CVarnOrSelect anyOf;
    // release passes the ownership on, as the node frees its terms.
    anyOf.addTerm(Criterion(8800, 1, "100").release());
    anyOf.addTerm(Criterion(8817, 1, "s").release());
    bool unsupported = false;
    EXPECT_TRUE(FilterKeyMatcher::KeyMatchesHeader(&anyOf, *header, &unsupported));
    // The flag stays set although the node matched: it says that some term could not be asked, not
    // that the result is false.
    EXPECT_TRUE(unsupported);
}

TEST_F(Matching, CombinationsAndMissingPredicates)
{
    CArticleHeader* header = headers.Make("weekly news", "a@b", 10);
    // No predicate means no restriction. An AND without terms does the opposite here and matches
    // nothing, although its compare answers 2.
    EXPECT_TRUE(FilterKeyMatcher::KeyMatchesHeader(nullptr, *header));
    EXPECT_TRUE(Matches(kMatchAllKey, 7, "zzz", header));
    CVarnAndSelect empty;
    EXPECT_FALSE(FilterKeyMatcher::KeyMatchesHeader(&empty, *header));

    CVarnAndSelect allOf;
    allOf.addTerm(Criterion(8817, 7, "weekly").release());
    allOf.addTerm(Criterion(8800, 12, "5").release());
    EXPECT_FALSE(FilterKeyMatcher::KeyMatchesHeader(&allOf, *header));
    // Inserting at 1 moves the failing term to index 2. removeTerm gives up ownership, so that
    // term is deleted by hand.
    allOf.addTerm(Criterion(8800, 11, "5").release(), 1);
    delete allOf.removeTerm(2);
    EXPECT_TRUE(FilterKeyMatcher::KeyMatchesHeader(&allOf, *header));

    // Score.
    header->SetScore(-4);
    EXPECT_TRUE(Matches(8836, 10, "-3", header));
    EXPECT_FALSE(Matches(8836, 9, "-3", header));
}

TEST_F(Matching, RegularExpressionsThatGiveUp)
{
    CArticleHeader* slow = headers.Make(std::string(28, 'a') + "X ab");
    CVarnRegexpSelect limited(8817, "(a+)+b", 1);
    // The subject does end in ab, so a negated match would claim that the pattern is absent when
    // the search merely stopped early.
    EXPECT_FALSE(FilterKeyMatcher::KeyMatchesHeader(&limited, *slow));
    limited.SetNegate(1);
    EXPECT_FALSE(FilterKeyMatcher::KeyMatchesHeader(&limited, *slow));

    CVarnRegexpSelect invalid(8817, "(");
    EXPECT_FALSE(FilterKeyMatcher::KeyMatchesHeader(&invalid, *slow));
    invalid.SetNegate(1);
    // Here the matcher differs from compare, which answers 0 for an invalid pattern with or
    // without negation.
    EXPECT_TRUE(FilterKeyMatcher::KeyMatchesHeader(&invalid, *slow)) << "it answers its negation";
}

TEST_F(Matching, Files)
{
    ScratchFolder folder;
    const std::filesystem::path file = folder / "Season 1.Episode.mkv";
    WriteText(file, "0123456789");
    const std::filesystem::path missing = folder / "gone.bin";
    // Name tests use the path alone, so gone.bin matches bin without existing. For sizes a missing
    // file acts like one of 0 bytes: below 11, not above 9. The existing file has 10 bytes, which
    // relation 12 with a limit of 10 refuses. Subject and line criteria find nothing to read in a
    // file.
    struct Case {
        std::uint32_t key;
        std::int16_t relation;
        const char* value;
        bool onFile;
        bool onMissing;
    } cases[] = {
        {8837, 7, "episode", true, false},
        {8837, 3, "season", true, false},
        {8838, 1, "mkv", true, false},
        {8838, 1, "bin", false, true},
        {8838, 13, "^m", true, false},
        {8801, 9, "9", true, false},
        {8801, 10, "11", true, true},
        {8801, 12, "10", false, true},
        {8817, 7, "season", false, false},
        {8800, 9, "1", false, false},
    };
    for (const Case& c : cases) {
        std::unique_ptr<CVarnSelect> predicate = Criterion(c.key, c.relation, c.value);
        EXPECT_EQ(FilterKeyMatcher::KeyMatchesFile(predicate.get(), file), c.onFile)
            << c.key << " " << c.relation << " " << c.value;
        EXPECT_EQ(FilterKeyMatcher::KeyMatchesFile(predicate.get(), missing), c.onMissing)
            << c.key << " " << c.relation << " " << c.value;
    }
    // A file is not waiting for parts, so this test matches even a path that does not exist.
    CVarnBooleanSelect parts(kSelectKeyAllPartsSeen, true);
    EXPECT_TRUE(FilterKeyMatcher::KeyMatchesFile(&parts, missing));
    // A name that is not text gives none.
    std::unique_ptr<CVarnSelect> any = Criterion(8837, 8, "zzz");
    // The byte FF never occurs in UTF-8. As a readable text the name would lack zzz and match
    // relation 8.
    EXPECT_FALSE(FilterKeyMatcher::KeyMatchesFile(any.get(), folder / "bad\xFFname"));
}
