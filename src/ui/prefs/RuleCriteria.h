// The way between the rule editor's rows and a rule's or location's stored
// criteria: which key paths and operators the editor offers, the criterion
// each row becomes, whether the rows may be saved (and which row is wrong),
// and the flags the owner keeps about its criteria.
#pragma once

#include "store/RuleEditorPredicate.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varn {
class CRuleBaseObject;
}

namespace varn::ui::prefs {

// The longest value a criterion keeps (bytes of UTF-8).
inline constexpr std::size_t kCriterionValueBytes = 255;
// Number rows accept digits only, up to this value.
inline constexpr std::int32_t kLargestCriterionNumber = 5000000;

// The header key of a key path; none outside the editor's twenty.
std::optional<std::uint32_t> headerKeyForKeyPath(std::string_view keyPath);
bool isNumberKeyPath(std::string_view keyPath);
// Key paths decided from the overview, or needing the full article.
bool isOverviewKeyPath(std::string_view keyPath);
bool isFullKeyPath(std::string_view keyPath);
// The criterion code of an editor operator; none for operators the
// criteria do not have (less than or equal, ...).
std::optional<std::int16_t> criterionCodeFor(RuleEditorOperator op);
// text cut to at most bytes bytes on a character boundary.
std::string cutOnCharacter(const std::string& text, std::size_t bytes = kCriterionValueBytes);
// A number row's text: digits only and at most 5,000,000; none otherwise
// (an empty text is none too).
std::optional<std::int32_t> criterionNumber(std::string_view text);

enum class CriteriaOwner { kRule, kLocation };

struct CriteriaCheck {
    // The rows may be saved.
    bool valid = false;
    // A full-article key path was met (only rows that are looked at).
    bool needsFullArticle = false;
    // The first row whose regular expression does not compile (-1: none).
    int badPatternRow = -1;
};

// Whether the rows may be saved: at least one row, no looked-at row empty,
// every "matches" pattern compiles.  Rules do not look at the file name,
// file type and collection rows; locations look at all.
CriteriaCheck haveCriteria(const RuleEditorCompound& rows, CriteriaOwner owner);

// The overview flag of the criteria (8610).
bool overviewDecidable(const RuleEditorCompound& rows, CriteriaOwner owner);

// Replaces the owner's criteria by the rows (none: fewer than two editor
// rows, so no criteria), and sets 8611, 8620 and 8610.  Rows with an
// operator or key path outside the tables are dropped; values are cut to
// 255 bytes.  The caller commits the list and rebuilds the predicate.
void saveMatches(CRuleBaseObject& owner, const RuleEditorCompound* rows, CriteriaOwner kind);

// The owner's criteria as editor rows; none without criteria.
std::optional<RuleEditorCompound> matchPredicate(const CRuleBaseObject& owner);

}  // namespace varn::ui::prefs
