/*
 * Gives the rule tables row-based reading, editing, adding, removing and reordering of records
 * that live in the program's master lists. The facade keeps just its kind and asks for the list on
 * each call, so a list that is not open shows up as null and is handled at the start of each
 * operation. New records and copies pass through append, then are announced, then committed.
 * Commit failures are logged here and not passed on to the caller.
 */
#include "ui/prefs/RuleListFacade.h"

#include "platform/NotificationCenter.h"
#include "rules/CFilterObject.h"
#include "rules/CLocationObject.h"
#include "rules/CRuleBaseObject.h"
#include "store/ErrorLog.h"
#include "ui/prefs/RuleCriteria.h"

namespace varn::ui::prefs {

RuleListFacade& RuleListFacade::rules()
{
    static RulesController facade;
    return facade;
}

RuleListFacade& RuleListFacade::locations()
{
    static LocationsController facade;
    return facade;
}

CRuleBaseObjectList* RuleListFacade::list() const
{
    if (fKind == Kind::kRules)
        return CFilterObject::GetMasterList();
    return CLocationObject::GetMasterList();
}

int RuleListFacade::count() const
{
    CRuleBaseObjectList* rules = list();
    return rules != nullptr ? int(rules->GetCount()) : 0;
}

CRuleBaseObject* RuleListFacade::ruleForIndex(int index) const
{
    // Indexes run from 1 to the count, so row -1 becomes index 0 and yields null. Callers can
    // therefore pass "no selection" straight through ruleForRow.
    CRuleBaseObjectList* rules = list();
    if (rules == nullptr || index < 1 || index > int(rules->GetCount()))
        return nullptr;
    return rules->GetRule(index);
}

CRuleBaseObject* RuleListFacade::ruleForRow(int row) const { return ruleForIndex(row + 1); }

int RuleListFacade::rowForRule(const CRuleBaseObject* rule) const
{
    CRuleBaseObjectList* rules = list();
    if (rules == nullptr || rule == nullptr)
        return -1;
    // The list answers 0 for a record it does not hold, which becomes row -1 here.
    return int(rules->GetObjectIndex(rule)) - 1;
}

int RuleListFacade::rowForID(int id) const
{
    if (id == 0)
        return -1;
    for (int row = 0; row < count(); ++row)
        if (ruleForRow(row)->GetID() == id)
            return row;
    return -1;
}

std::optional<std::string> RuleListFacade::descriptionForIndex(int index) const
{
    const CRuleBaseObject* rule = ruleForIndex(index);
    if (rule == nullptr)
        return std::nullopt;
    return std::string(rule->GetName().c_str());
}

// Changes the name in memory and announces it, but does not commit; a caller that wants it stored
// now must also call saveNow. The name is first cut to 255 bytes on a character boundary.
void RuleListFacade::setDescription(const std::string& name, int index)
{
    CRuleBaseObject* rule = ruleForIndex(index);
    if (rule == nullptr)
        return;
    const std::string stored = cutOnCharacter(name);
    rule->setValue(kPropName, 'cstr', stored.c_str());
    posted();
}

bool RuleListFacade::activeForIndex(int index) const
{
    const CRuleBaseObject* rule = ruleForIndex(index);
    return rule == nullptr || rule->IsEnabled();
}

// An absent value counts as off. The change is committed at once but not announced, so a table
// showing the record has to redraw its own row.
void RuleListFacade::setActive(std::optional<bool> value, int index)
{
    CRuleBaseObject* rule = ruleForIndex(index);
    if (rule == nullptr)
        return;
    const bool on = value.has_value() && *value;
    rule->setValue(kPropFilterEnabled, 'bool', &on);
    saveNow();
}

std::optional<RuleEditorCompound> RuleListFacade::criteriaForRow(int row) const
{
    const CRuleBaseObject* rule = ruleForRow(row);
    return rule != nullptr ? matchPredicate(*rule) : std::nullopt;
}

void RuleListFacade::posted() { platform::NotificationCenter::Default().Post(kUpdateRulesNotification, this); }

void RuleListFacade::saveNow()
{
    CRuleBaseObjectList* rules = list();
    if (rules == nullptr)
        return;
    try {
        rules->CommitChanges(true);
    } catch (...) {
        LogCurrentException(fKind == Kind::kRules ? "Saving the rules failed" : "Saving the download locations failed");
    }
}

// Leaves a record that is already listed untouched, so it cannot be added twice. The sort position
// is set before the record joins the list. The begin and end calls must pair up, which is why the
// end call stands on the failing path as well, before the exception goes on to the caller.
void RuleListFacade::append(CRuleBaseObject* rule)
{
    CRuleBaseObjectList* rules = list();
    if (rules == nullptr || rule == nullptr || rules->GetObjectIndex(rule) != 0)
        return;
    rule->SetSortID(rules->GetNextSortID());
    rules->BeginAddingObjects();
    try {
        rules->AddObject(rule);
    } catch (...) {
        rules->EndAddingObjects();
        throw;
    }
    rules->EndAddingObjects();
}

CRuleBaseObject* RuleListFacade::addNew()
{
    CRuleBaseObjectList* rules = list();
    if (rules == nullptr)
        return nullptr;
    // Declared outside the try block and set before the default name is given, so the handler can
    // still reach a record whose naming or appending failed.
    CRuleBaseObject* made = nullptr;
    try {
        if (fKind == Kind::kRules) {
            auto* rule = new (rules) CFilterObject(rules);
            made = rule;
            rule->SetDefaultName();
        } else {
            auto* location = new (rules) CLocationObject(rules);
            made = location;
            location->SetDefaultName();
        }
        append(made);
    } catch (...) {
        LogCurrentException(fKind == Kind::kRules ? "A new rule could not be made" : "A new location could not be made");
        // A record that did not reach the list has no other holder and is released here. One that
        // is already listed belongs to the list and must not be freed from under it.
        if (made != nullptr && rules->GetObjectIndex(made) == 0)
            rules->DeallocateVarnObject(made);
        return nullptr;
    }
    posted();
    saveNow();
    return made;
}

CRuleBaseObject* RuleListFacade::duplicate(const CRuleBaseObject* source)
{
    CRuleBaseObjectList* rules = list();
    if (rules == nullptr || source == nullptr)
        return nullptr;
    CRuleBaseObject* copy = nullptr;
    try {
        // The actual type of the source picks the Clone to call, not the facade's kind. A source
        // of neither type gives null without an error being logged.
        if (const auto* rule = dynamic_cast<const CFilterObject*>(source))
            copy = rule->Clone(rules);
        else if (const auto* location = dynamic_cast<const CLocationObject*>(source))
            copy = location->Clone(rules);
        if (copy == nullptr)
            return nullptr;
        append(copy);
    } catch (...) {
        LogCurrentException("The copy could not be made");
        if (copy != nullptr && rules->GetObjectIndex(copy) == 0)
            rules->DeallocateVarnObject(copy);
        return nullptr;
    }
    posted();
    saveNow();
    return copy;
}

void RuleListFacade::removeRow(int row)
{
    CRuleBaseObjectList* rules = list();
    CRuleBaseObject* rule = ruleForRow(row);
    if (rules == nullptr || rule == nullptr)
        return;
    platform::UserInfo info;
    info["RulePointer"] = static_cast<void*>(rule);
    // Posted while the record still exists, so observers can compare or drop their pointer to it.
    // The index is looked up again afterwards, because an observer may have changed the list; 0
    // means the record is already gone.
    platform::NotificationCenter::Default().Post(kRuleGoingAwayNotification, nullptr, info);
    const ArrayIndexT index = rules->GetObjectIndex(rule);
    if (index == 0)
        return;
    rule->DeleteList();
    rule->DeleteMatchList();
    try {
        rules->DeleteObject(index, true);
    } catch (...) {
        LogCurrentException("Removing the record failed");
    }
}

// The drop position counts gaps between rows: with three rows, 0 is above the first and 3 is below
// the last. Dropping row 1 at gap 1 or 2 would leave it where it is, so both are refused before
// anything is renumbered.
void RuleListFacade::moveRow(int from, int drop)
{
    CRuleBaseObjectList* rules = list();
    const int rows = count();
    if (rules == nullptr || from < 0 || from >= rows || drop < 0 || drop > rows || drop == from || drop == from + 1)
        return;
    // Renumbering comes first because the new position is worked out from the neighbour's sort ID.
    rules->FixSortIDs();
    CRuleBaseObject* moved = ruleForRow(from);
    // The anchor is the row just above the gap, or the first row when dropping at the top. Moving
    // row 3 to gap 1 takes row 0 as anchor and asks for its sort ID plus 1; gap 0 asks for the
    // first row's sort ID minus 1.
    const CRuleBaseObject* anchor = ruleForRow(drop == 0 ? 0 : drop - 1);
    if (moved == nullptr || anchor == nullptr)
        return;
    const auto position = std::int16_t(drop == 0 ? anchor->GetSortID() - 1 : anchor->GetSortID() + 1);
    if (fKind == Kind::kRules)
        static_cast<CFilterObjectList*>(rules)->MoveFilter(static_cast<CFilterObject*>(moved), position);
    else
        static_cast<CLocationObjectList*>(rules)->MoveLocation(static_cast<CLocationObject*>(moved), position);
    // The list is sorted after the move so that row numbers follow the new order; the sort IDs are
    // written after that.
    rules->SortBy(0, 0, false);
    try {
        rules->CommitSortIDs();
    } catch (...) {
        LogCurrentException("Writing the new order failed");
    }
}

}  // namespace varn::ui::prefs
