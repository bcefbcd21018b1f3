// The form in which the rule editor shows a rule's criteria: one comparison
// row per criterion (a key path, an operator and a constant) and the
// compound of the rows (all of them, or any of them).  The editor maps the
// rows back to criteria when it saves.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace varn {

// Operator types of a comparison row.
enum class RuleEditorOperator : std::int16_t {
    kLessThan = 0,
    kLessThanOrEqualTo = 1,
    kGreaterThan = 2,
    kGreaterThanOrEqualTo = 3,
    kEqualTo = 4,
    kNotEqualTo = 5,
    kMatches = 6,
    kLike = 7,
    kBeginsWith = 8,
    kEndsWith = 9,
    kContains = 99,
};

struct RuleEditorPredicate {
    // The row's key path ("subject_KP", "lines_KP", ...).
    std::string keyPath;
    RuleEditorOperator operatorType = RuleEditorOperator::kContains;
    // The constant: a number for the numeric keys, otherwise the text.
    bool numeric = false;
    std::int32_t number = 0;
    std::string text;
    // Rows compare case-insensitively; no other option is set.
    bool caseInsensitive = true;

    bool operator==(const RuleEditorPredicate&) const = default;
};

struct RuleEditorCompound {
    // true: any row matches (OR); false: every row matches (AND).
    bool matchAny = false;
    std::vector<RuleEditorPredicate> rows;
};

}  // namespace varn
