// The rule and location list facades and the way between editor rows and
// stored criteria, over temporary "Rules" and "Locations" files.
#include "PrefsTestSupport.h"

#include "foundation/LocalizedStrings.h"
#include "rules/CFilterMatchObject.h"
#include "rules/CFilterObject.h"
#include "rules/CLocationObject.h"
#include "ui/prefs/RuleCriteria.h"
#include "ui/prefs/RuleListFacade.h"

namespace varn::ui::prefs::prefstest {
namespace {

// Checks the facades over the rule and location lists, and the conversion between the criteria
// editor's rows and the match objects stored in a rule. The fixture opens both lists from files in
// a temporary folder and closes them again, so a test begins with empty lists. A test adds rules
// through a facade, writes rows with saveMatches, then reads the stored properties or asks for the
// rows back. Rows count from 0, while facade indexes and match objects count from 1.
class RuleLists : public PrefsFixture {
protected:
    // The two facade references are member initialisers, bound before this body runs, so they are
    // fetched while the lists are still closed.
    RuleLists()
    {
        CFilterObject::Init(folder / "Rules");
        CLocationObject::Init(folder / "Locations");
    }
    ~RuleLists() override
    {
        CLocationObject::Close();
        CFilterObject::Close();
    }
    // The key path decides whether the text is kept as a number or as text. std::stoi throws on
    // text without a leading number, so a number field needs digits here.
    static RuleEditorPredicate Row(const char* keyPath, RuleEditorOperator op, std::string text)
    {
        RuleEditorPredicate row;
        row.keyPath = keyPath;
        row.operatorType = op;
        row.numeric = isNumberKeyPath(keyPath);
        if (row.numeric)
            row.number = std::stoi(text);
        else
            row.text = std::move(text);
        return row;
    }
    // The value starts at 0, so a property that getValue does not fill in reads as 0.
    static std::int16_t Short(const CRuleBaseObject& rule, PropertyKey key)
    {
        std::int16_t value = 0;
        rule.getValue(key, 'shor', &value, sizeof value);
        return value;
    }
    static bool Flag(const CRuleBaseObject& rule, PropertyKey key)
    {
        bool value = false;
        rule.getValue(key, 'bool', &value, sizeof value);
        return value;
    }
    RuleListFacade& rules = RuleListFacade::rules();
    RuleListFacade& locations = RuleListFacade::locations();
};

TEST_F(RuleLists, FacadesAnswerForMissingRowsAndNameNewRules)
{
    EXPECT_TRUE(rules.activeForIndex(1));
    EXPECT_FALSE(rules.descriptionForIndex(1).has_value());
    EXPECT_EQ(rules.ruleForRow(0), nullptr);
    PrefsNotificationCount updates("UpdateRules");
    for (int i = 0; i < 3; ++i)
        ASSERT_NE(rules.addNew(), nullptr);
    EXPECT_EQ(updates.count, 3);
    CRuleBaseObject* fourth = rules.addNew();
    ASSERT_NE(fourth, nullptr);
    // Index 4 is the rule just added; the number in its name is one less than its place.
    EXPECT_EQ(rules.descriptionForIndex(4), "Rule 3");
    EXPECT_GT(fourth->GetSortID(), rules.ruleForRow(2)->GetSortID());
    EXPECT_TRUE(rules.activeForIndex(9));   // past the end

    rules.setActive(true, 1);
    EXPECT_TRUE(rules.activeForIndex(1));
    // An empty optional switches a rule off just as false does. The rule is switched on again
    // before the false case, or that check would pass without setActive doing anything.
    rules.setActive(std::nullopt, 1);
    EXPECT_FALSE(rules.activeForIndex(1));
    rules.setActive(true, 1);
    rules.setActive(false, 1);
    EXPECT_FALSE(rules.activeForIndex(1));

    CRuleBaseObject* location = locations.addNew();
    ASSERT_NE(location, nullptr);
    // rfind from position 0 can match at the start alone, so this is a prefix test. A missing
    // description becomes "" and gives npos, which fails the check without a throw.
    EXPECT_EQ(locations.descriptionForIndex(1).value_or("").rfind("Location", 0), 0u);
    CRuleBaseObject* copy = locations.duplicate(location);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(locations.count(), 2);
    EXPECT_EQ(locations.descriptionForIndex(2).value_or("").rfind("Copy of ", 0), 0u);
}

TEST_F(RuleLists, RemovingPostsRuleGoingAwayWhileTheRuleStillExists)
{
    rules.addNew();
    CRuleBaseObject* second = rules.addNew();
    bool seenInList = false;
    // The row is looked up inside the callback, at the moment of posting; after removeRow it would
    // be too late to tell whether the rule was still listed. any_cast throws if the pointer was
    // not stored as void*.
    const platform::ObserverToken token = platform::NotificationCenter::Default().AddObserver(
        kRuleGoingAwayNotification, nullptr, [&](const platform::Notification& note) {
            void* pointer = std::any_cast<void*>(note.userInfo.at("RulePointer"));
            seenInList = pointer == second && rules.rowForRule(second) == 1;
        });
    rules.removeRow(1);
    // The callback holds references to locals of this test, so it is taken off before they go out
    // of scope.
    platform::NotificationCenter::Default().RemoveObserver(token);
    EXPECT_TRUE(seenInList);
    EXPECT_EQ(rules.count(), 1);
    // The file keeps the removal.
    CFilterObject::Close();
    CFilterObject::Init(folder / "Rules");
    EXPECT_EQ(rules.count(), 1);
}

TEST_F(RuleLists, CriteriaGoBackAndForth)
{
    CRuleBaseObject* rule = rules.addNew();
    RuleEditorCompound rows;
    rows.rows = {Row("date_KP", RuleEditorOperator::kGreaterThan, "30"),
                 Row("subject_KP", RuleEditorOperator::kLessThanOrEqualTo, "dropped")};
    // The second row's operator has no criterion code, so two rows go in and one match is stored.
    saveMatches(*rule, &rows, CriteriaOwner::kRule);
    ASSERT_EQ(rule->GetFilterMatchCount(), 1);
    EXPECT_EQ(Short(*rule, kPropFilterMatchCount), 1);
    const CFilterMatchObject* match = rule->GetMatchObject(1);
    // The number is stored as the text "30", under key 8808 with relation 9. Reading it back has
    // to give an equal row, number included.
    EXPECT_EQ(match->GetKeyValue(), 8808u);
    EXPECT_EQ(match->GetRelation(), 9);
    EXPECT_STREQ(match->GetValueText().c_str(), "30");
    const std::optional<RuleEditorCompound> back = rules.criteriaForRow(0);
    ASSERT_TRUE(back.has_value());
    ASSERT_EQ(back->rows.size(), 1u);
    EXPECT_EQ(back->rows[0], rows.rows[0]);

    // Every editor operator has its code; the others give none.
    const struct {
        RuleEditorOperator op;
        int code;
    } codes[] = {{RuleEditorOperator::kEqualTo, 1},     {RuleEditorOperator::kNotEqualTo, 2},
                 {RuleEditorOperator::kBeginsWith, 3},  {RuleEditorOperator::kEndsWith, 5},
                 {RuleEditorOperator::kContains, 7},    {RuleEditorOperator::kLike, 8},
                 {RuleEditorOperator::kGreaterThan, 9}, {RuleEditorOperator::kLessThan, 10},
                 {RuleEditorOperator::kMatches, 13},    {RuleEditorOperator::kLessThanOrEqualTo, 0},
                 {RuleEditorOperator::kGreaterThanOrEqualTo, 0}};
    // A 0 in the table stands for an empty optional, which value_or turns into 0.
    for (const auto& c : codes)
        EXPECT_EQ(criterionCodeFor(c.op).value_or(0), c.code) << int(c.op);
}

TEST_F(RuleLists, OlderCodesShowByTheirKey)
{
    // Relation 4 is not among the codes the editor writes, so these matches are built by hand. The
    // same code reads as contains under key 8817 and as greater-than under 8808.
    CFilterObject* rule = static_cast<CFilterObject*>(rules.addNew());
    for (std::uint32_t key : {8817u, 8808u}) {
        auto* match = new (rule->GetMatchList()) CFilterMatchObject(rule->GetMatchList());
        const std::int16_t code = 4;
        match->setValue(kPropMatchRelation, 'shor', &code);
        match->setValue(kPropMatchValue, 'cstr', "5");
        match->setValue(kPropMatchKey, 'magn', &key);
        rule->AddMatchObject(match, false);
    }
    const std::optional<RuleEditorCompound> rows = matchPredicate(*rule);
    ASSERT_TRUE(rows.has_value());
    ASSERT_EQ(rows->rows.size(), 2u);
    EXPECT_EQ(rows->rows[0].operatorType, RuleEditorOperator::kContains);
    EXPECT_EQ(rows->rows[1].operatorType, RuleEditorOperator::kGreaterThan);
}

TEST_F(RuleLists, LongValuesAreCutOnACharacter)
{
    CRuleBaseObject* rule = rules.addNew();
    // 254 + 4 = 258 bytes. A plain cut at 255 would keep half of the first é and leave broken
    // UTF-8, so the cut steps back to 254. Text of single-byte characters keeps the full 255.
    std::string value(254, 'a');
    value += "\xc3\xa9\xc3\xa9";   // the first é straddles byte 255
    RuleEditorCompound rows;
    rows.rows = {Row("subject_KP", RuleEditorOperator::kContains, value)};
    saveMatches(*rule, &rows, CriteriaOwner::kRule);
    EXPECT_EQ(std::string(rule->GetMatchObject(1)->GetValueText().c_str()), std::string(254, 'a'));
    EXPECT_EQ(cutOnCharacter(std::string(300, 'b')).size(), 255u);
}

TEST_F(RuleLists, TheOverviewFlagFollowsTheRowsAndTheOwner)
{
    RuleEditorCompound rows;
    rows.rows = {Row("subject_KP", RuleEditorOperator::kContains, "x"),
                 Row("articleBody_KP", RuleEditorOperator::kContains, "y")};
    CRuleBaseObject* rule = rules.addNew();
    CRuleBaseObject* location = locations.addNew();
    // The same two rows are saved both ways: matching all leaves the rule's flag off, matching any
    // sets it. The location's flag stays off both times.
    for (bool any : {false, true}) {
        rows.matchAny = any;
        saveMatches(*rule, &rows, CriteriaOwner::kRule);
        EXPECT_EQ(Flag(*rule, kPropFilterHeaderRule), any);
        saveMatches(*location, &rows, CriteriaOwner::kLocation);
        EXPECT_FALSE(Flag(*location, kPropFilterHeaderRule));
        EXPECT_EQ(Flag(*rule, kPropFilterMatchAny), any);
    }
    // Null rows clear the criteria saved in the loop.
    saveMatches(*rule, nullptr, CriteriaOwner::kRule);
    EXPECT_EQ(rule->GetFilterMatchCount(), 0);
}

TEST_F(RuleLists, SavableCriteriaNeedValuesNumbersAndPatternsThatCompile)
{
    const struct {
        const char* keyPath;
        RuleEditorOperator op;
        const char* text;
        bool valid;
    } cases[] = {
        {"subject_KP", RuleEditorOperator::kContains, "x", true},
        {"subject_KP", RuleEditorOperator::kContains, "", false},
        {"filename_KP", RuleEditorOperator::kContains, "", true},   // not looked at by rules
        {"subject_KP", RuleEditorOperator::kMatches, "a(b", false},
        {"subject_KP", RuleEditorOperator::kMatches, "^a.*b$", true},
    };
    for (const auto& c : cases) {
        RuleEditorCompound rows;
        rows.rows = {Row(c.keyPath, c.op, c.text)};
        EXPECT_EQ(haveCriteria(rows, CriteriaOwner::kRule).valid, c.valid) << c.keyPath << " " << c.text;
    }
    // The empty file name that passes for a rule fails for a location, so validity depends on the
    // owner.
    RuleEditorCompound file;
    file.rows = {Row("filename_KP", RuleEditorOperator::kContains, "")};
    EXPECT_FALSE(haveCriteria(file, CriteriaOwner::kLocation).valid);
    RuleEditorCompound pattern;
    pattern.rows = {Row("subject_KP", RuleEditorOperator::kContains, "ok"),
                    Row("author_KP", RuleEditorOperator::kMatches, "[unclosed")};
    // badPatternRow counts from 0: the first row is fine, so the unclosed bracket is reported as
    // 1.
    EXPECT_EQ(haveCriteria(pattern, CriteriaOwner::kRule).badPatternRow, 1);
    EXPECT_FALSE(haveCriteria(RuleEditorCompound{}, CriteriaOwner::kRule).valid);

    // Number fields: digits only, at most 5,000,000, never empty.
    const struct {
        const char* text;
        std::optional<std::int32_t> number;
    } numbers[] = {{"30", 30}, {"5000000", 5000000}, {"5000001", std::nullopt}, {"", std::nullopt},
                   {"-3", std::nullopt}, {"1e3", std::nullopt}, {" 7", std::nullopt}};
    // std::stoi would take "-3", " 7" and "1e3" (as 1); criterionNumber refuses them.
    for (const auto& n : numbers)
        EXPECT_EQ(criterionNumber(n.text), n.number) << n.text;
    // Built by hand, as Row would pass the empty text to std::stoi and throw. The number keeps the
    // predicate's default.
    RuleEditorPredicate empty;
    empty.keyPath = "bytes_KP";
    empty.operatorType = RuleEditorOperator::kGreaterThan;
    RuleEditorCompound emptyNumber;
    emptyNumber.rows = {empty};
    EXPECT_FALSE(haveCriteria(emptyNumber, CriteriaOwner::kRule).valid);
}

}  // namespace
}  // namespace varn::ui::prefs::prefstest
