/*
 * Translates between the rows of the rule editor and the match objects stored with a rule or
 * download location. The key-path table drives it all: it gives the stored key, tells numbers from
 * text, and tells overview headers from those that need the full article. haveCriteria checks the
 * rows without changing anything, saveMatches writes them with their count and the
 * overviewDecidable flag, and matchPredicate reads them back. Saving leaves out a row it cannot
 * translate and reports nothing, so problems must be found by haveCriteria first.
 */
#include "ui/prefs/RuleCriteria.h"

#include "foundation/TextUtilities.h"
#include "rules/CFilterMatchObject.h"
#include "rules/CFilterObject.h"
#include "rules/CLocationObject.h"
#include "rules/CRuleBaseObject.h"
#include "store/TReadWriteMutex.h"
#include "store/UserRegularExpression.h"

#include <array>

namespace varn::ui::prefs {

namespace {

struct KeyPathInfo {
    std::string_view keyPath;
    // Written into every saved criterion as its match key, so a changed number no longer fits
    // criteria already stored.
    std::uint32_t key;
    bool number;
    bool overview;
};

// Every number row is also an overview row, and the last seven entries are the ones that need the
// full article.
constexpr std::array<KeyPathInfo, 20> kKeyPaths = {{
    {"subject_KP", 8817, false, true},       {"author_KP", 8816, false, true},
    {"filename_KP", 8837, false, true},      {"filetype_KP", 8838, false, true},
    {"collection_KP", 8839, false, true},    {"xRef_KP", 8815, false, true},
    {"messageID_KP", 8819, false, true},     {"references_KP", 8830, false, true},
    {"date_KP", 8808, true, true},           {"bytes_KP", 8801, true, true},
    {"newsgroupCount_KP", 8814, true, true}, {"lines_KP", 8800, true, true},
    {"score_KP", 8836, true, true},          {"fullHeaders_KP", 8828, false, false},
    {"articleBody_KP", 8829, false, false},  {"path_KP", 8831, false, false},
    {"userAgent_KP", 8832, false, false},    {"organization_KP", 8833, false, false},
    {"newsgroups_KP", 8834, false, false},   {"xUsenetProvider_KP", 8835, false, false},
}};

// The pointer leads into the constant table, so it stays valid and must not be freed; an unknown
// key path gives null, which callers have to test.
const KeyPathInfo* keyPathInfo(std::string_view keyPath)
{
    for (const KeyPathInfo& info : kKeyPaths)
        if (info.keyPath == keyPath)
            return &info;
    return nullptr;
}

// Rules leave the file rows to the download-location rules.
bool looksAt(std::string_view keyPath, CriteriaOwner owner)
{
    if (owner == CriteriaOwner::kLocation)
        return true;
    return keyPath != "filename_KP" && keyPath != "filetype_KP" && keyPath != "collection_KP";
}

// The stored text of a row, or none when the row gives no criterion.
std::optional<std::string> valueText(const RuleEditorPredicate& row, const KeyPathInfo& info)
{
    // A number typed as text is kept as typed once it parses: "007" is stored as "007", while
    // "12a" gives no criterion. A numeric row is written out in decimal.
    if (info.number) {
        if (!row.numeric)
            return criterionNumber(row.text).has_value() ? std::optional<std::string>(row.text) : std::nullopt;
        return std::to_string(row.number);
    }
    // Empty text still counts as a value here; only haveCriteria objects to it.
    return cutOnCharacter(row.text);
}

}  // namespace

std::optional<std::uint32_t> headerKeyForKeyPath(std::string_view keyPath)
{
    const KeyPathInfo* info = keyPathInfo(keyPath);
    return info != nullptr ? std::optional<std::uint32_t>(info->key) : std::nullopt;
}

bool isNumberKeyPath(std::string_view keyPath)
{
    const KeyPathInfo* info = keyPathInfo(keyPath);
    return info != nullptr && info->number;
}

bool isOverviewKeyPath(std::string_view keyPath)
{
    const KeyPathInfo* info = keyPathInfo(keyPath);
    return info != nullptr && info->overview;
}

// Not the plain opposite of isOverviewKeyPath: for an unknown key path both are false.
bool isFullKeyPath(std::string_view keyPath)
{
    const KeyPathInfo* info = keyPathInfo(keyPath);
    return info != nullptr && !info->overview;
}

std::optional<std::int16_t> criterionCodeFor(RuleEditorOperator op)
{
    switch (op) {
    case RuleEditorOperator::kEqualTo: return kRelationIs;
    case RuleEditorOperator::kNotEqualTo: return kRelationIsNot;
    case RuleEditorOperator::kBeginsWith: return kRelationBeginsWith;
    case RuleEditorOperator::kEndsWith: return kRelationEndsWith;
    case RuleEditorOperator::kContains: return kRelationContains;
    // The editor's Like operator stands in for "does not contain", so it never means a wildcard
    // match here.
    case RuleEditorOperator::kLike: return kRelationNotContains;
    case RuleEditorOperator::kGreaterThan: return kRelationGreaterOrOlder;
    case RuleEditorOperator::kLessThan: return kRelationLessOrNewer;
    case RuleEditorOperator::kMatches: return kRelationMatchesRegex;
    default: return std::nullopt;
    }
}

// Text of exactly the allowed number of bytes is returned whole; the limit counts bytes, not
// characters.
std::string cutOnCharacter(const std::string& text, std::size_t bytes)
{
    if (text.size() <= bytes)
        return text;
    return text.substr(0, Utf8CutLength(text.data(), text.size(), bytes));
}

// Accepts plain digits only, so "-5", "1.5" and " 5" give none. "250" builds up as 2, 25, 250.
std::optional<std::int32_t> criterionNumber(std::string_view text)
{
    // Seven digits reach at most 9999999, so the sum below cannot overflow 32 bits. Leading zeros
    // count towards the length.
    if (text.empty() || text.size() > 7)
        return std::nullopt;
    std::int32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value > kLargestCriterionNumber)
        return std::nullopt;
    return value;
}

CriteriaCheck haveCriteria(const RuleEditorCompound& rows, CriteriaOwner owner)
{
    CriteriaCheck check;
    if (rows.rows.empty())
        return check;
    bool empty = false;
    for (std::size_t i = 0; i < rows.rows.size(); ++i) {
        const RuleEditorPredicate& row = rows.rows[i];
        const KeyPathInfo* info = keyPathInfo(row.keyPath);
        // Such a row affects neither the validity nor the need for the full article.
        if (info == nullptr || !looksAt(row.keyPath, owner))
            continue;
        if (!info->overview)
            check.needsFullArticle = true;
        // One incomplete row is enough to make the whole set invalid, even when the other rows are
        // filled in.
        if (info->number)
            empty = empty || (!row.numeric && !criterionNumber(row.text));
        else
            empty = empty || row.text.empty();
        // Only the first bad pattern is kept, as an index into all rows including the skipped
        // ones. An empty pattern is already counted as an empty row.
        if (!info->number && row.operatorType == RuleEditorOperator::kMatches && !row.text.empty() &&
            check.badPatternRow < 0) {
            // The pattern is tested after the same cut that saving applies, since a cut can break
            // a pattern that was valid at full length.
            const UserRegularExpression pattern(cutOnCharacter(row.text));
            if (!pattern.IsValid())
                check.badPatternRow = int(i);
        }
    }
    check.valid = !empty && check.badPatternRow < 0;
    return check;
}

// Looks only at rows that saveMatches would store, so the flag agrees with the saved criteria.
bool overviewDecidable(const RuleEditorCompound& rows, CriteriaOwner owner)
{
    bool overview = false;
    bool full = false;
    for (const RuleEditorPredicate& row : rows.rows) {
        const KeyPathInfo* info = keyPathInfo(row.keyPath);
        if (info == nullptr || !criterionCodeFor(row.operatorType) || !valueText(row, *info))
            continue;
        overview = overview || info->overview;
        full = full || !info->overview;
    }
    // A location with no usable rows also answers true, because nothing in it asks for the full
    // article.
    if (owner == CriteriaOwner::kLocation)
        return !full;
    // Subject plus article body is decidable when any row may match, since the subject alone can
    // settle it, but not when all must match. Body alone never is.
    return overview && (!full || rows.matchAny);
}

// Replaces the owner's criteria; null or empty rows leave it with a count of zero. The match list
// is fetched only after InitMatchList, so the new objects go into the list which that call leaves
// in place.
void saveMatches(CRuleBaseObject& owner, const RuleEditorCompound* rows, CriteriaOwner kind)
{
    auto* rule = dynamic_cast<CFilterObject*>(&owner);
    auto* location = dynamic_cast<CLocationObject*>(&owner);
    owner.InitMatchList();
    std::int16_t count = 0;
    if (rows != nullptr && !rows->rows.empty()) {
        const bool any = rows->matchAny;
        owner.setValue(kPropFilterMatchAny, 'bool', &any);
        CFilterMatchObjectList* list = owner.GetMatchList();
        for (const RuleEditorPredicate& row : rows->rows) {
            const KeyPathInfo* info = keyPathInfo(row.keyPath);
            const std::optional<std::int16_t> code = criterionCodeFor(row.operatorType);
            if (info == nullptr || !code)
                continue;
            const std::optional<std::string> text = valueText(row, *info);
            if (!text)
                continue;
            auto* match = new (list) CFilterMatchObject(list);
            const std::uint32_t key = info->key;
            match->setValue(kPropMatchRelation, 'shor', &*code);
            match->setValue(kPropMatchValue, 'cstr', text->c_str());
            match->setValue(kPropMatchKey, 'magn', &key);
            // AddMatchObject is called through the concrete type, hence the two casts at the top.
            if (rule != nullptr)
                rule->AddMatchObject(match, false);
            else if (location != nullptr)
                location->AddMatchObject(match, false);
            ++count;
        }
    }
    // Stored after the loop so that it counts the criteria really added: three rows of which one
    // has an unknown key path give 2.
    owner.setValue(kPropFilterMatchCount, 'shor', &count);
    const bool overview = rows != nullptr && overviewDecidable(*rows, kind);
    owner.setValue(kPropFilterHeaderRule, 'bool', &overview);
}

// Gives none both for a missing list and for one without criteria, so a caller never receives an
// empty compound.
std::optional<RuleEditorCompound> matchPredicate(const CRuleBaseObject& owner)
{
    CFilterMatchObjectList* list = owner.GetMatchList();
    if (list == nullptr)
        return std::nullopt;
    RuleEditorCompound compound;
    {
        // Held while the match mode and the criteria are read, so that both come from the same
        // state; it is released before the result is checked.
        SReadLock lock(owner.GetList()->getReadWriteMutex());
        compound.matchAny = owner.MatchesAny();
        // Match positions start at 1 and run up to and including the count.
        for (ArrayIndexT i = 1; i <= list->GetCount(); ++i)
            if (const CFilterMatchObject* match = list->GetMatch(i))
                compound.rows.push_back(match->GetPredicate());
    }
    if (compound.rows.empty())
        return std::nullopt;
    return compound;
}

}  // namespace varn::ui::prefs
