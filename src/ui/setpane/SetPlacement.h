// Where sets go: the place of a new archive or folder next to the selected
// row, and where a drop on the set outline lands.  Pure functions over the
// outline's rows, the proposed drop and the set list.
#pragma once

#include "ui/setpane/SetCommandWorld.h"
#include "ui/setpane/SetPaneSource.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace varn::ui::setpane {

struct SetPlace {
    std::int32_t sortID = kFirstSetSortID;
    std::int32_t parentID = 0;
    bool operator==(const SetPlace&) const = default;
};

// A drop position as the outline proposes it: into item (null: the top
// level) before its child at childIndex, or onto item (childIndex -1).
struct SetDrop {
    SetRef item = nullptr;
    int childIndex = -1;
    bool operator==(const SetDrop&) const = default;
};

// What a drag carries, tested in this order.
enum class SetDragKind { kSets, kGroups, kArticles, kNZBFiles, kOther };

// The folder ID that holds set; 0 at the top level.
std::int32_t parentIDOf(const SetPaneSource& source, SetRef set);
// Whether set lies inside folder, at any depth.
bool isInsideFolder(const SetPaneSource& source, SetRef folder, SetRef set);

// A new archive or folder goes after the last selected set: into an
// expanded folder as its first member, after a collapsed folder's last
// descendant, else just after the set; with no selection at the end.
SetPlace newSetPlace(const SetPaneSource& source, const SetCommandWorld& world, SetRef lastSelected);

// Whether a drop of kind is taken at proposed, and where: the retargeted
// drop, or none when refused.  rows are the outline's rows in order,
// mouseRow the row under the pointer (-1: below the last row), dragged the
// set of a set drag.
std::optional<SetDrop> validateSetDrop(SetDragKind kind, const SetPaneSource& source,
                                       const std::vector<SetRef>& rows, SetDrop proposed, int mouseRow,
                                       SetRef dragged);

// The sort ID and folder a set dropped at drop takes, and the set just
// above the drop point (null at the top); none when that neighbour is
// missing.  The sort ID is never below 20; it may pass 32,767, and the
// caller renumbers first (makeSortRoom).
struct DropPlace {
    SetPlace place;
    SetRef neighbour = nullptr;
};
std::optional<DropPlace> placeForDrop(const SetPaneSource& source, const SetCommandWorld& world, int rowCount,
                                      SetDrop drop);

// Renumbers the list from 20 when taking `needed` more sort IDs past the
// last one would pass 32,767.
void makeSortRoom(SetCommandWorld& world, std::int32_t needed);

}  // namespace varn::ui::setpane
