/*
 * Checks the codes that selection predicates return for article headers, MIME values and file
 * paths. A code of 2 selects; 0, 1 and 4 do not, and -1 is what a file gets when it is not
 * selected. The fixture fixes the clock and makes headers, and Ask checks that a predicate returns
 * and stores the same code. Combining nodes are called directly, since their two codes may differ;
 * they own the terms added to them.
 */
#include "rules/CVarnSelect.h"

#include "rules/RuleTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

using namespace varn;
using namespace varn::test;

namespace {

constexpr ProgramDate kNow = 800000000;   // some day in 2026, 17:46 GMT

// MIME headers with values by key.
class MIMEValues : public PredicateMIMEHeaders {
public:
    bool getValue(std::int32_t key, OSType type, void* value) override
    {
        // The caller gets a pointer into the stored string, so it holds only while that map entry
        // is unchanged.
        if (type == 'strp') {
            auto found = texts.find(key);
            if (found == texts.end())
                return false;
            *static_cast<const char**>(value) = found->second.c_str();
            return true;
        }
        auto found = numbers.find(key);
        if (found == numbers.end())
            return false;
        // Numbers are narrowed to the width the type code names; writing four bytes for 'shor'
        // would run past a 16-bit variable.
        if (type == 'shor')
            *static_cast<std::int16_t*>(value) = std::int16_t(found->second);
        else if (type == 'long' || type == 'magn')
            *static_cast<std::int32_t*>(value) = found->second;
        else if (type == 'bool')
            *static_cast<bool*>(value) = found->second != 0;
        return true;
    }
    std::map<std::int32_t, std::string> texts;
    std::map<std::int32_t, std::int32_t> numbers;
};

class Predicates : public ::testing::Test {
protected:
    std::int16_t Ask(CVarnSelect& select, CArticleHeader* header)
    {
        // No test here expects 99, so a compare that stores nothing shows up as a mismatch.
        std::int16_t code = 99;
        const std::int16_t answer = select.compare(*header, 0, &code);
        EXPECT_EQ(code, answer) << "a test stores its answer";
        return answer;
    }

    FixedRuleClock clock{kNow};
    RuleHeaders headers;
    CapturedDebug debug;
};

}  // namespace

TEST_F(Predicates, CombiningNodesWithoutTermsAndTheirTermLimit)
{
    CArticleHeader* header = headers.Make("anything");
    CVarnOrSelect anyOf;
    CVarnAndSelect allOf;
    // Without terms nothing can select in an OR and nothing can refuse in an AND, hence 0 and 2.
    // The null shows that storing the code is optional.
    EXPECT_EQ(anyOf.compare(*header, 0, nullptr), 0);
    EXPECT_EQ(allOf.compare(*header, 0, nullptr), 2);
    EXPECT_EQ(anyOf.getFirstLeafTerm(), &anyOf);

    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(allOf.addTerm(new CVarnShortSelect(8836, std::int16_t(i))), i);
    // A full node returns 100 and does not take the term, so the caller still owns it and has to
    // free it.
    auto refused = std::make_unique<CVarnShortSelect>(8836, 0);
    EXPECT_EQ(allOf.addTerm(refused.get()), 100);
    EXPECT_EQ(allOf.countTerms(), 100);

    // Insertion at a position, look-up and removal without deleting.
    auto* first = new CVarnShortSelect(8836, -1);
    EXPECT_EQ(anyOf.addTerm(new CVarnShortSelect(8836, 1)), 0);
    // Position 0 moves the earlier term to index 1. Position 7 lies beyond the two terms then
    // held, so the next one goes to the end and gets index 2.
    EXPECT_EQ(anyOf.addTerm(first, 0), 0);
    EXPECT_EQ(anyOf.addTerm(new CVarnShortSelect(8836, 2), 7), 2);
    EXPECT_EQ(anyOf.getTerm(0), first);
    EXPECT_EQ(anyOf.getFirstLeafTerm(), first);
    EXPECT_EQ(anyOf.getTerm(3), nullptr);
    // -1 removes the last term and hands its ownership to the caller.
    std::unique_ptr<CVarnSelect> last(anyOf.removeTerm(-1));
    EXPECT_EQ(static_cast<CVarnShortSelect*>(last.get())->GetValue(), 2);
    EXPECT_EQ(anyOf.countTerms(), 2);
}

// The value is compared with 5, and the mask says which outcomes count: 1 less, 2 equal, 4
// greater. An accepted outcome answers 2; otherwise 1 means below and 4 above. Score 9 gives 4
// under mask 1 but 2 under mask 4. An equal score refused by mask 1 also gives 4. Masks add up, so
// 6 accepts a score of 5.
TEST_F(Predicates, AcceptMaskTurnsTheRelationIntoTheAnswer)
{
    struct Case {
        RelationMask mask;
        std::int16_t score;
        std::int16_t answer;
    } cases[] = {
        {1, 3, 2}, {1, 9, 4}, {1, 5, 4},   // less: the answer tells the side
        {2, 9, 4}, {2, 3, 1}, {2, 5, 2},   // equal
        {4, 9, 2}, {4, 3, 1}, {6, 5, 2},   // greater, greater or equal
    };
    for (const Case& c : cases) {
        CArticleHeader* header = headers.Make("s");
        header->SetScore(c.score);
        CVarnShortSelect test(8836, 5, c.mask);
        EXPECT_EQ(Ask(test, header), c.answer) << "mask " << c.mask << " score " << c.score;
    }
    // Selecting without testing.
    CVarnLongSelect always(8800, 1000, kRelationEqual);
    always.SetFlags(kSelectFlagAlways);
    EXPECT_EQ(Ask(always, headers.Make("s")), 2);
}

// The node returns the deciding answer but stores the first term's. An OR is decided by the first
// term that answers 2, an AND by the first that does not.
TEST_F(Predicates, CombiningNodesStopAtTheDecisiveTerm)
{
    CArticleHeader* header = headers.Make("s", "a@b", 50);
    CVarnOrSelect anyOf;
    anyOf.addTerm(new CVarnLongSelect(8800, 10, kRelationLess));      // 50 < 10? answers 4
    anyOf.addTerm(new CVarnLongSelect(8800, 100, kRelationLess));     // 50 < 100: 2
    std::int16_t code = 0;
    EXPECT_EQ(anyOf.compare(*header, 0, &code), 2);
    EXPECT_EQ(code, 4) << "the first term's answer";

    CVarnAndSelect allOf;
    allOf.addTerm(new CVarnLongSelect(8800, 100, kRelationLess));
    allOf.addTerm(new CVarnLongSelect(8800, 60, kRelationGreater));   // 50 > 60? answers 1
    // This term would answer 4, as 50 is above 10, so the result of 1 shows that the node stopped
    // at the term before it.
    allOf.addTerm(new CVarnLongSelect(8800, 10, kRelationLess));
    EXPECT_EQ(allOf.compare(*header, 0, &code), 1);
    EXPECT_EQ(code, 2);

    // A test without an answer for a target never turns into a selection.
    CVarnOrSelect onFiles;
    onFiles.addTerm(new CVarnLongSelect(8801, 0, kRelationGreater));
    EXPECT_EQ(onFiles.compare(std::filesystem::path("/tmp/x.bin"), nullptr), -1);
}

// The relation applies to dates, not ages: less means before now minus seven days. The cutoff is
// 800000000 - 604800 = 799395200. Eight days ago is 799308800 and lies before it; yesterday is
// 799913600 and lies after it.
TEST_F(Predicates, DaysOldCountsFromNow)
{
    const ProgramDate eightDaysAgo = kNow - 8 * kSecondsPerDay;
    const ProgramDate yesterday = kNow - kSecondsPerDay;
    CVarnDaysOldSelect older(8808, 7, kRelationLess);
    CVarnDaysOldSelect newer(8808, 7, kRelationGreater);
    EXPECT_EQ(Ask(older, headers.Make("a", "f", 1, eightDaysAgo)), 2);
    EXPECT_NE(Ask(older, headers.Make("b", "f", 1, yesterday)), 2);
    EXPECT_EQ(Ask(newer, headers.Make("c", "f", 1, yesterday)), 2);
    EXPECT_NE(Ask(newer, headers.Make("d", "f", 1, eightDaysAgo)), 2);

    MIMEValues mime;
    mime.numbers[8808] = std::int32_t(eightDaysAgo);
    EXPECT_EQ(older.compare(mime, nullptr), 2);
}

// The extension is compared as .jpg when the pattern begins with a dot and as jpg otherwise. So
// ?jpg lacks a character for its question mark, and *.jpg fails because its dot is not the first
// character and the value then has none.
TEST_F(Predicates, SuffixValuesLoseTheirDotUnlessThePatternHasOne)
{
    CArticleHeader* header = headers.Make("pictures");
    header->SetFilename("holiday.jpg");
    struct Case {
        const char* pattern;
        bool contains;
        bool selected;
    } cases[] = {
        {"jpg", true, true},  {".jpg", true, true},  {"gif", true, false},
        {"jpg", false, true}, {".jpg", false, true}, {"?jpg", false, false}, {"*.jpg", false, false},
    };
    for (const Case& c : cases) {
        std::unique_ptr<CVarnSelect> test;
        if (c.contains)
            test = std::make_unique<CVarnStringContainsSelect>(8838, c.pattern);
        else
            test = std::make_unique<CVarnNegateWildSelect>(8838, c.pattern);
        EXPECT_EQ(Ask(*test, header) == 2, c.selected) << c.pattern << (c.contains ? " contains" : " wildcard");
    }
}

// A pattern selects when the name or the address matches, ignoring case. Negation applies to that
// combined result: *@news.example does not match the name Jane Doe, yet its negated form still
// refuses because the address matches.
TEST_F(Predicates, SenderWildcardsTryTheNameAndTheAddress)
{
    CArticleHeader* header = headers.Make("s", "Jane Doe <jane@news.example>");
    struct Case {
        const char* pattern;
        bool negate;
        bool selected;
    } cases[] = {
        {"*@news.example", false, true}, {"*@news.example", true, false}, {"jane doe", false, true},
        {"jane@news.example", false, true}, {"*@other.example", false, false}, {"*@other.example", true, true},
    };
    for (const Case& c : cases) {
        CVarnNegateWildSelect test(8816, c.pattern, c.negate);
        const std::int16_t answer = Ask(test, header);
        EXPECT_EQ(answer == 2, c.selected) << c.pattern << " negate " << c.negate;
        EXPECT_TRUE(answer == 0 || answer == 1 || answer == 2 || answer == 4);
    }
    // Texts and patterns that are missing.
    CVarnNegateWildSelect noPattern(8817, "");
    // Missing sides are ordered like strings: a text against an empty pattern gives 4, two empty
    // ones are equal and give 2, and a missing text against a pattern gives 1.
    EXPECT_EQ(Ask(noPattern, headers.Make("subject")), 4);
    EXPECT_EQ(Ask(noPattern, headers.Make("")), 2);
    CVarnNegateWildSelect onMessageID(8819, "<x>");
    CArticleHeader* withoutID = headers.Make("s");
    withoutID->SetMessageID("not an id");
    EXPECT_EQ(Ask(onMessageID, withoutID), 1);
}

TEST_F(Predicates, ContainsTestsAndStoredArticles)
{
    // No predicate is handed this object; body and full-header tests find its texts under the
    // article number, the last argument of Make. Article 42 has no entry, so a search in its body
    // finds nothing.
    RuleAccessDouble access;
    CArticleHeader* stored = headers.Make("Weekly report", "a@b", 10, 1000, 41);
    CArticleHeader* bare = headers.Make("Weekly report", "a@b", 10, 1000, 42);
    access.bodies[41] = "the body mentions Budget figures";
    access.fullHeaders[41] = "Path: a!b\nOrganization: Example";

    CVarnStringContainsSelect report(8817, "WEEKLY");
    EXPECT_EQ(Ask(report, stored), 2) << "contains tests ignore case";
    CVarnStringContainsSelect notReport(8817, "weekly", false);
    EXPECT_EQ(Ask(notReport, stored), 0);
    CVarnStringContainsSelect onEmpty(8817, "x", false);
    EXPECT_EQ(Ask(onEmpty, headers.Make("")), 0) << "an empty value answers 0 in either sense";

    CVarnStringContainsSelect body(8829, "budget");
    EXPECT_EQ(Ask(body, stored), 2);
    EXPECT_EQ(Ask(body, bare), 0);
    CVarnStringContainsSelect withoutPattern(8829, nullptr, false);
    EXPECT_EQ(Ask(withoutPattern, stored), 2) << "no pattern counts as not found";
    CVarnStringContainsSelect full(8828, "organization: example");
    EXPECT_EQ(Ask(full, stored), 2);

    MIMEValues mime;
    mime.texts[8817] = "Weekly report";
    // A contains test does not select on MIME values, even though the text under its key holds the
    // word.
    EXPECT_EQ(report.compare(mime, nullptr), 0);
}

TEST_F(Predicates, RegularExpressions)
{
    CArticleHeader* header = headers.Make("Release 2.10 [final]");
    CVarnRegexpSelect found(8817, "release\\s+\\d+\\.\\d+");
    EXPECT_TRUE(found.IsValid());
    EXPECT_EQ(Ask(found, header), 2);
    CVarnRegexpSelect negated(8817, "beta");
    negated.SetNegate(1);
    EXPECT_EQ(Ask(negated, header), 2);

    CVarnRegexpSelect invalid(8817, "([unclosed");
    EXPECT_FALSE(invalid.IsValid());
    // The first subject equals the pattern's own text, so falling back to a literal search would
    // select it.
    for (const char* subject : {"([unclosed", "anything", ""})
        EXPECT_EQ(Ask(invalid, headers.Make(subject)), 0) << subject;
    invalid.SetNegate(1);
    EXPECT_EQ(Ask(invalid, header), 0);

    // A pattern that backtracks without end gives up at its limit.
    const std::string slow = std::string(28, 'a') + "X ab";
    // The third argument is the limit. (a+)+ can split 28 letters in 2 to the 27th ways before it
    // is clear that no b follows, so the search ends before it reaches the final ab. With two
    // letters before the X the same limit is enough.
    CVarnRegexpSelect limited(8817, "(a+)+b", 1);
    EXPECT_EQ(Ask(limited, headers.Make(slow)), 0);
    EXPECT_EQ(Ask(limited, headers.Make("aaX ab")), 2);
    limited.SetNegate(1);
    EXPECT_EQ(Ask(limited, headers.Make(slow)), 0) << "a search that gave up is no answer either way";
}

// Only 8837, the name, and 8838, the extension, get a value from a path here. A name test that
// fails answers -1 as well, not 0 as it does for a header.
TEST_F(Predicates, FilesAnswerForNameAndExtensionOnly)
{
    const std::filesystem::path file = "/downloads/Holiday Photo.JPG";
    struct Case {
        std::unique_ptr<CVarnSelect> test;
        std::int16_t answer;
    };
    Case cases[] = {
        {std::make_unique<CVarnStringContainsSelect>(8837, "photo"), 2},
        {std::make_unique<CVarnStringContainsSelect>(8837, "video"), -1},
        {std::make_unique<CVarnStringContainsSelect>(8817, "photo"), -1},
        {std::make_unique<CVarnNegateWildSelect>(8838, "jpg"), 2},
        {std::make_unique<CVarnNegateWildSelect>(8838, "png", true), 2},
        {std::make_unique<CVarnNegateWildSelect>(8816, "x"), -1},
        {std::make_unique<CVarnRegexpSelect>(8837, "^holiday"), 2},
        {std::make_unique<CVarnRegexpSelect>(8830, "x"), -1},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        std::int16_t code = 0;
        EXPECT_EQ(cases[i].test->compare(file, &code), cases[i].answer) << "case " << i;
        EXPECT_EQ(code, cases[i].answer);
    }
    CVarnStringContainsSelect always(8817, "x");
    // The flag decides before the key does, so even a subject test selects a path.
    always.SetFlags(kSelectFlagAlways);
    EXPECT_EQ(always.compare(file, nullptr), 2);
}

TEST_F(Predicates, FactoryFunctions)
{
    // The C++ type of the value picks the predicate, int32_t a long test and int16_t a short one,
    // so the casts on these literals matter.
    auto* lines = VarnSelectKeys::Select(8800, std::int32_t(100), kRelationLess);
    auto* parts = VarnSelectKeys::Select(kSelectKeyAllPartsSeen, true);
    EXPECT_NE(dynamic_cast<CVarnLongSelect*>(lines), nullptr);
    std::unique_ptr<CVarnSelect> score(VarnSelectKeys::Select(8836, std::int16_t(3), 4));
    EXPECT_NE(dynamic_cast<CVarnShortSelect*>(score.get()), nullptr);
    // With one side null the other comes back unwrapped. So lines still has no owner and can go
    // into the next call, whose node takes over both terms.
    EXPECT_EQ(VarnSelectKeys::KeyAnd(lines, nullptr), lines);
    std::unique_ptr<CVarnSelect> both(VarnSelectKeys::KeyAnd(lines, parts));
    ASSERT_EQ(both->getSelectTag(), kSelectTagAnd);
    EXPECT_EQ(both->getFirstLeafTerm(), lines);

    // A post of 50 lines so far, with parts still missing.
    CArticleHeader* header = headers.Make("video (1/3)", "a@b", 50);
    header->CreateParts(3);
    header->ClonePart(1, 0, 100, "<p1@x>");
    // 50 lines are within the limit of 100, so the refusal comes from the parts test, with one
    // part of three present.
    EXPECT_EQ(both->compare(*header, 0, nullptr), 1);
    header->ClonePart(2, 0, 100, "<p2@x>");
    header->ClonePart(3, 0, 100, "<p3@x>");
    EXPECT_EQ(both->compare(*header, 0, nullptr), 2);
}
