// The criteria editor of the rule and location sheets: the key paths and
// operators its rows offer, and the mapping of its rows to and from the
// stored criteria's editor form.
#pragma once

#include "store/RuleEditorPredicate.h"
#include "ui/kit/PredicateEditor.h"
#include "ui/prefs/RuleCriteria.h"

class QWidget;

namespace varn::ui::prefs {

// Unit-field widths of the number rows.
inline constexpr int kDaysFieldWidth = 40;
inline constexpr int kBytesFieldWidth = 100;
inline constexpr int kLinesFieldWidth = 60;

std::vector<kit::PredicateKeyPath> criteriaKeyPaths(CriteriaOwner owner);
std::vector<kit::PredicateOperator> criteriaOperators();

// A new editor for the owner's sheet, its number fields checked by the
// integer-only formatter.
kit::PredicateEditor* makeCriteriaEditor(CriteriaOwner owner, QWidget* parent);

kit::PredicateCompound editorValue(const RuleEditorCompound& stored);
RuleEditorCompound storedValue(const kit::PredicateCompound& shown);

// Puts the stored criteria into the editor, with one row when there are
// none.
void showCriteria(kit::PredicateEditor& editor, const std::optional<RuleEditorCompound>& stored);

}  // namespace varn::ui::prefs
