// Row-based access to the two persistent rule lists: the rules applied to
// new headers ("Rules") and the download-location rules ("Locations").
// Table rows count from 0, list indexes from 1 (row r is index r + 1).
// Adding, copying and renaming post "UpdateRules"; a removal posts
// "RuleGoingAway" (user info "RulePointer") before the record goes.  Each
// call reaches the program's list of its kind as it is at that moment.
#pragma once

#include "store/RuleEditorPredicate.h"

#include <optional>
#include <string>

namespace varn {
class CRuleBaseObject;
class CRuleBaseObjectList;
}  // namespace varn

namespace varn::ui::prefs {

inline constexpr const char* kRuleGoingAwayNotification = "RuleGoingAway";

class RuleListFacade {
public:
    enum class Kind { kRules, kLocations };

    // The shared facades.
    static RuleListFacade& rules();
    static RuleListFacade& locations();

    explicit RuleListFacade(Kind kind) : fKind(kind) {}
    Kind kind() const { return fKind; }
    // The list (null when it is not open).
    CRuleBaseObjectList* list() const;

    int count() const;
    CRuleBaseObject* ruleForRow(int row) const;
    CRuleBaseObject* ruleForIndex(int index) const;
    // -1 for null or a record not in the list.
    int rowForRule(const CRuleBaseObject* rule) const;
    // -1 for ID 0 or an ID no record has.
    int rowForID(int id) const;
    // The name; none without a list or record.
    std::optional<std::string> descriptionForIndex(int index) const;
    void setDescription(const std::string& name, int index);
    // True without a list or record.
    bool activeForIndex(int index) const;
    // Only the value true switches the record on; commits.
    void setActive(std::optional<bool> value, int index);
    std::optional<RuleEditorCompound> criteriaForRow(int row) const;

    // A new record with the default name and the next sort position,
    // appended and committed; null when it could not be made.
    CRuleBaseObject* addNew();
    // A copy of rule ("Copy of " and its name) appended and committed.
    CRuleBaseObject* duplicate(const CRuleBaseObject* rule);
    // Removes the record of the row with its references and criteria.
    void removeRow(int row);
    // Moves the record of row from above row drop (the count: to the
    // end): the sort positions are renumbered, the moved one placed next
    // to its new neighbour, and the changed positions rewritten in place.
    void moveRow(int from, int drop);
    // Commits the list (failures are logged).
    void saveNow();
    // Gives a record not yet in the list an ID and the next sort
    // position and appends it.
    void append(CRuleBaseObject* rule);

private:
    void posted();

    Kind fKind;
};

// The facade over the rules applied to new headers ("Rules").
class RulesController final : public RuleListFacade {
public:
    RulesController() : RuleListFacade(Kind::kRules) {}
};

// The facade over the download-location rules ("Locations").
class LocationsController final : public RuleListFacade {
public:
    LocationsController() : RuleListFacade(Kind::kLocations) {}
};

}  // namespace varn::ui::prefs
