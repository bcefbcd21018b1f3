/*
 * Checks filter criteria, each made of a key, a relation and a value, and the lists that hold
 * them. Most tests create a criterion through the fixture's Make, which sets the three properties
 * and adds it to the shared list, and then look at what is derived from it: a predicate for
 * selecting, a row for the rule editor, a text record or a count by kind of key. Records are also
 * read back from text, where damaged ones must raise an error and leave the list as it was.
 */
#include "rules/CFilterMatchObject.h"

#include "rules/CFilterObject.h"
#include "rules/CVarnSelect.h"
#include "store/StoreTestKinds.h"
#include "support/ScratchFolder.h"
#include "support/Thrown.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>

using namespace varn;
using namespace varn::test;

namespace {

class Criteria : public ::testing::Test {
protected:
    // criteria keeps to the order of the members: host is declared before it, so it is built
    // earlier and destroyed later than the list that is given its address.
    Criteria() : criteria(&host) {}

    // Adds a criterion to the shared list and answers it for further checks. The tests do not
    // delete it, and repeated calls make the list grow.
    CFilterMatchObject* Make(std::uint32_t key, std::int16_t relation, const char* value)
    {
        // The list is named twice: for the class's own operator new and for the constructor. Both
        // must get a list of criteria; another kind of list ends in kNilPointerErr.
        auto* match = new (&criteria) CFilterMatchObject(&criteria);
        // The four-letter code tells what the pointer leads to: 'magn' a 32-bit unsigned number,
        // 'shor' a 16-bit one, 'cstr' the text itself. A code that does not fit the property is
        // refused, so code and variable have to be changed together.
        match->setValue(kPropMatchKey, 'magn', &key);
        match->setValue(kPropMatchRelation, 'shor', &relation);
        match->setValue(kPropMatchValue, 'cstr', value);
        criteria.AddObjectNoWrite(match);
        return match;
    }

    CapturedDebugMessages debug;
    CFilterObjectList host;
    CFilterMatchObjectList criteria;
};

}  // namespace

TEST_F(Criteria, CriteriaExistOnlyInACriteriaList)
{
    TestList other;
    EXPECT_EQ(Thrown([&] { new (&other) CFilterMatchObject(&other); }), kNilPointerErr);
    EXPECT_EQ(Thrown([] { CFilterMatchObjectList orphan(nullptr); }), kNilPointerErr);

    // A new criterion is not empty: it starts with key 8817 and relation 7, as the reads below
    // show.
    auto* match = new (&criteria) CFilterMatchObject(&criteria);
    std::uint32_t key = 0;
    std::int16_t relation = 0;
    ASSERT_TRUE(match->getValue(kPropMatchKey, 'magn', &key, sizeof key));
    ASSERT_TRUE(match->getValue(kPropMatchRelation, 'shor', &relation, sizeof relation));
    EXPECT_EQ(key, 8817u);
    EXPECT_EQ(relation, 7);
    // 'long' is refused for the key although the buffer has the right size: the type code must
    // match exactly, with no conversion.
    EXPECT_FALSE(match->getValue(kPropMatchKey, 'long', &key, sizeof key));
    EXPECT_FALSE(match->setValue(kPropMatchRelation, 'long', &key));
    EXPECT_EQ(debug.messages.back(), "CFilterMatchObject::setValue: Wrong type");
    criteria.AddObjectNoWrite(match);
}

TEST_F(Criteria, ValueNumbers)
{
    struct Case {
        const char* text;
        // Leading blanks and a sign are accepted and reading stops at the first other character,
        // so " -7 days" gives -7. Text without digits gives 0, and numbers too large for 32 bits
        // stop at the limits.
        std::int32_t number;
    } cases[] = {{"42", 42}, {" -7 days", -7}, {"+5", 5}, {"abc", 0}, {"", 0}, {"99999999999", INT_MAX},
                 {"-99999999999", INT_MIN}};
    for (const Case& c : cases)
        EXPECT_EQ(FilterValueNumber(c.text), c.number) << c.text;
}

TEST_F(Criteria, EachRelationBuildsItsPredicate)
{
    // In the text rows an even relation is the negation of the odd one before it, and the place of
    // the star tells beginning from end: 3 makes "abc*", 5 makes "*.nfo". For numbers 9 gives mask
    // 4 and 10 gives 1; for key 8808 these are swapped, as more days mean an earlier date.
    struct Case {
        std::uint32_t key;
        std::int16_t relation;
        const char* value;
        const char* kind;   // the class of the predicate
        const char* pattern;
        bool negate;
        RelationMask mask;
        std::int32_t number;
    } cases[] = {
        {8817, 1, "abc", "wild", "abc", false, 2, 0},
        {8817, 2, "abc", "wild", "abc", true, 2, 0},
        {8817, 3, "abc", "wild", "abc*", false, 2, 0},
        {8817, 4, "abc", "wild", "abc*", true, 2, 0},
        {8838, 5, ".nfo", "wild", "*.nfo", false, 2, 0},
        {8838, 6, ".nfo", "wild", "*.nfo", true, 2, 0},
        {8817, 7, "foo", "contains", "foo", false, 2, 0},
        {8817, 8, "foo", "contains", "foo", true, 2, 0},
        {8800, 9, "100", "long", nullptr, false, 4, 100},
        {8801, 9, "5000", "long", nullptr, false, 4, 5000},
        {8808, 9, "7", "days", nullptr, false, 1, 7},
        {8808, 10, "7", "days", nullptr, false, 4, 7},
        {8836, 9, "-3", "short", nullptr, false, 4, -3},
        {8836, 10, "-3", "short", nullptr, false, 1, -3},
        {8814, 10, "3", "long", nullptr, false, 1, 3},
        {8817, 11, "12", "long", nullptr, false, 4, 12},
        {8836, 12, "12", "long", nullptr, false, 1, 12},
        {8817, 13, "^re:", "regex", "^re:", false, 2, 0},
    };
    for (const Case& c : cases) {
        // GetKey hands over a new predicate that the caller must delete, hence the unique_ptr; the
        // criterion stays in the list.
        std::unique_ptr<CVarnSelect> predicate(Make(c.key, c.relation, c.value)->GetKey());
        ASSERT_NE(predicate, nullptr) << c.relation;
        const std::string label = std::to_string(c.key) + " relation " + std::to_string(c.relation);
        EXPECT_EQ(predicate->getSelectTag(), c.key) << label;
        EXPECT_EQ(predicate->GetAcceptMask(), c.mask) << label;
        const std::string kind = c.kind;
        if (kind == "wild") {
            // Plain and negated patterns share this one class, so the cast cannot tell them apart
            // and IsNegated has to be checked.
            auto* wild = dynamic_cast<CVarnNegateWildSelect*>(predicate.get());
            ASSERT_NE(wild, nullptr) << label;
            EXPECT_STREQ(wild->GetPattern(), c.pattern) << label;
            EXPECT_EQ(wild->IsNegated(), c.negate) << label;
        } else if (kind == "contains") {
            auto* contains = dynamic_cast<CVarnStringContainsSelect*>(predicate.get());
            ASSERT_NE(contains, nullptr) << label;
            EXPECT_STREQ(contains->GetPattern(), c.pattern) << label;
            EXPECT_EQ(contains->WantsContained(), !c.negate) << label;
            EXPECT_FALSE(contains->IsCaseSensitive()) << label;
        } else if (kind == "long") {
            auto* select = dynamic_cast<CVarnLongSelect*>(predicate.get());
            ASSERT_NE(select, nullptr) << label;
            EXPECT_EQ(select->GetValue(), c.number) << label;
        } else if (kind == "short") {
            auto* select = dynamic_cast<CVarnShortSelect*>(predicate.get());
            ASSERT_NE(select, nullptr) << label;
            EXPECT_EQ(select->GetValue(), c.number) << label;
        } else if (kind == "days") {
            auto* select = dynamic_cast<CVarnDaysOldSelect*>(predicate.get());
            ASSERT_NE(select, nullptr) << label;
            EXPECT_EQ(select->GetDays(), std::uint32_t(c.number)) << label;
        } else {
            auto* regex = dynamic_cast<CVarnRegexpSelect*>(predicate.get());
            ASSERT_NE(regex, nullptr) << label;
            EXPECT_TRUE(regex->IsValid()) << label;
        }
    }

    // Lines below a number also wait for all parts of a multi-part post.
    std::unique_ptr<CVarnSelect> fewLines(Make(8800, 10, "100")->GetKey());
    auto* both = dynamic_cast<CVarnAndSelect*>(fewLines.get());
    ASSERT_NE(both, nullptr);
    ASSERT_EQ(both->countTerms(), 2);
    // Terms are counted from 0, unlike the criteria of a list, where GetMatch(1) is the first.
    EXPECT_EQ(static_cast<CVarnLongSelect*>(both->getTerm(0))->GetAcceptMask(), kRelationLess);
    auto* parts = dynamic_cast<CVarnBooleanSelect*>(both->getTerm(1));
    ASSERT_NE(parts, nullptr);
    EXPECT_EQ(parts->getSelectTag(), kSelectKeyAllPartsSeen);
    EXPECT_TRUE(parts->GetValue());

    // No predicate: the match-everything key and relations outside 1 to 13.
    EXPECT_EQ(Make(kMatchAllKey, 7, "x")->GetKey(), nullptr);
    EXPECT_EQ(Make(8817, 0, "x")->GetKey(), nullptr);
    EXPECT_EQ(Make(8817, 14, "x")->GetKey(), nullptr);
}

TEST_F(Criteria, EditorRows)
{
    // The operator depends on the key as well as the relation: relation 4 gives kContains for 8817
    // but kGreaterThan for 8800. The match-everything key, which has no predicate, still gets a
    // row, shown as a subject that contains the value.
    struct Case {
        std::uint32_t key;
        std::int16_t relation;
        const char* value;
        const char* keyPath;
        RuleEditorOperator op;
        bool numeric;
    } cases[] = {
        {8817, 1, "a", "subject_KP", RuleEditorOperator::kEqualTo, false},
        {8816, 2, "a", "author_KP", RuleEditorOperator::kNotEqualTo, false},
        {8837, 3, "a", "filename_KP", RuleEditorOperator::kBeginsWith, false},
        {8817, 4, "a", "subject_KP", RuleEditorOperator::kContains, false},
        {8800, 4, "7", "lines_KP", RuleEditorOperator::kGreaterThan, true},
        {8808, 4, "7", "date_KP", RuleEditorOperator::kGreaterThan, true},
        {8801, 6, "7", "bytes_KP", RuleEditorOperator::kContains, true},
        {8838, 5, "a", "filetype_KP", RuleEditorOperator::kEndsWith, false},
        {8829, 7, "a", "articleBody_KP", RuleEditorOperator::kContains, false},
        {8828, 8, "a", "fullHeaders_KP", RuleEditorOperator::kLike, false},
        {8814, 9, "7", "newsgroupCount_KP", RuleEditorOperator::kGreaterThan, true},
        {8836, 10, "-2", "score_KP", RuleEditorOperator::kLessThan, true},
        {8839, 13, "a", "collection_KP", RuleEditorOperator::kMatches, false},
        {kMatchAllKey, 7, "a", "subject_KP", RuleEditorOperator::kContains, false},
    };
    for (const Case& c : cases) {
        const RuleEditorPredicate row = Make(c.key, c.relation, c.value)->GetPredicate();
        const std::string label = std::to_string(c.key) + " relation " + std::to_string(c.relation);
        EXPECT_EQ(row.keyPath, c.keyPath) << label;
        EXPECT_EQ(row.operatorType, c.op) << label;
        EXPECT_EQ(row.numeric, c.numeric) << label;
        // Only the field that fits the kind of row is compared: number for numeric rows, text for
        // the others.
        if (c.numeric)
            EXPECT_EQ(row.number, FilterValueNumber(c.value)) << label;
        else
            EXPECT_EQ(row.text, c.value) << label;
        EXPECT_TRUE(row.caseInsensitive);
    }
}

TEST_F(Criteria, RecordsInsideTheOwnersLine)
{
    ScratchFolder folder;
    const std::filesystem::path path = folder / "records";
    std::FILE* file = std::fopen(path.c_str(), "w+");
    ASSERT_NE(file, nullptr);
    // Seven characters, six letters and a tab, so the record begins at offset 7, which Write must
    // note in the criterion.
    std::fputs("prefix\t", file);
    CFilterMatchObject* match = Make(8817, 7, "tab\there\nand line");
    match->SetID(0x1A);
    ASSERT_TRUE(match->Write(file));
    EXPECT_EQ(match->GetFileOffset(), 7);
    EXPECT_FALSE(match->IsDirty());
    std::fclose(file);
    // ID, key and relation are written in hexadecimal: 8817 is 00002271. Tabs separate the fields
    // and a newline would end the owner's line, so both are dropped from the value. The file was
    // closed first so that buffered output is on the disk.
    EXPECT_EQ(ReadText(path), "prefix\t0000001A\t0\t\t00002271\t0007\ttabhereand line\t\t");

    // Reading back, and damaged records.
    std::string text = "0000001B\t0\t\t00002260\t000A\t100\t\t0000001C\t1\t\t00002271\t0007\tx\t\t";
    criteria.RemoveAll();
    std::size_t length = text.size();
    // Five records are allowed but the text holds two, and reading stops at its end. The length
    // still covers the whole text, the deleted second record included. 300 is the offset of the
    // text's start, and so that of the first criterion.
    criteria.ReadObjects(5, text.data(), length, 300);
    EXPECT_EQ(length, text.size());
    ASSERT_EQ(criteria.GetCount(), 1) << "a deleted criterion is left out";
    CFilterMatchObject* read = criteria.GetMatch(1);
    EXPECT_EQ(read->GetID(), 0x1B);
    EXPECT_EQ(read->GetKeyValue(), 8800u);
    EXPECT_EQ(read->GetRelation(), 10);
    EXPECT_STREQ(read->GetValueText().c_str(), "100");
    EXPECT_EQ(read->GetFileOffset(), 300);

    // Four kinds of damage: a flag other than 0 or 1, text in the last field, a record cut off
    // after the relation, and a key that is not hexadecimal.
    for (std::string damaged : {"0000001D\t2\t\t00002270\t000A\t1\t\t", "0000001D\t0\t\t00002270\t000A\t1\tX\t",
                                "0000001D\t0\t\t00002270\t000A", "0000001D\t0\t\tZZ\t000A\t1\t\t"}) {
        std::size_t size = damaged.size();
        EXPECT_EQ(Thrown([&] { criteria.ReadObjects(1, damaged.data(), size, 0); }), kCorruptErr) << damaged;
    }
    // The criterion read earlier is still the only one, so the failed reads added nothing.
    EXPECT_EQ(criteria.GetCount(), 1);
}

TEST_F(Criteria, ClassifyingByKey)
{
    for (std::uint32_t key : {8800u, 8817u, 8830u, 8836u, 8837u, 8829u, 8831u, 8818u})
        Make(key, 7, "x");
    std::int32_t header = 0, body = 0, file = 0;
    criteria.GetTagTypeCounts(header, body, file);
    // The three counts add up to 9 for eight criteria, so the groups overlap and must not be
    // summed to get the number of criteria.
    EXPECT_EQ(header, 5);
    EXPECT_EQ(body, 2);
    EXPECT_EQ(file, 2);
    EXPECT_TRUE(criteria.HasHeaderTag());
    EXPECT_TRUE(criteria.HasMessageBodyTag());

    CFilterMatchObjectList onlyFiles(&host);
    // Make fills only the fixture's list, so the criterion for this second list is built by hand.
    auto* match = new (&onlyFiles) CFilterMatchObject(&onlyFiles);
    std::uint32_t key = 8838;
    match->setValue(kPropMatchKey, 'magn', &key);
    onlyFiles.AddObjectNoWrite(match);
    // The argument decides whether a key about files counts as a body key. HasMessageBodyTag
    // leaves such keys out.
    EXPECT_FALSE(onlyFiles.HasBodyTag(false));
    EXPECT_TRUE(onlyFiles.HasBodyTag(true));
    EXPECT_FALSE(onlyFiles.HasMessageBodyTag());
}
