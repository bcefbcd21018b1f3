/*
 * Works out where a set goes in the outline, as a sort ID and a parent folder ID, without moving
 * anything. For a drop, validateSetDrop accepts, retargets or refuses a proposed position, and
 * placeForDrop turns a position into IDs. newSetPlace finds the IDs for a set created next to the
 * selection. Only makeSortRoom changes the list, and IDs computed before it renumbers are stale.
 */
#include "ui/setpane/SetPlacement.h"

#include <algorithm>

namespace varn::ui::setpane {

namespace {

// A damaged folder chain ends after as many steps as a deep tree has.
constexpr int kMaxFolderDepth = 256;

std::int32_t atLeastFirstSortID(std::int32_t sortID) { return std::max(sortID, kFirstSetSortID); }

// index's place among the children of parent (null: the roots); -1 when
// it is not there.
int indexAmong(const SetPaneSource& source, SetRef parent, SetRef set)
{
    const int count = parent != nullptr ? source.childCount(parent) : source.rootCount();
    for (int i = 0; i < count; ++i)
        if ((parent != nullptr ? source.child(parent, i) : source.root(i)) == set)
            return i;
    return -1;
}

}  // namespace

// Classes derived from these two need this file at link time for their base destructors.
SetCommandWorld::~SetCommandWorld() = default;
SetCommandHost::~SetCommandHost() = default;

std::int32_t parentIDOf(const SetPaneSource& source, SetRef set)
{
    const SetRef parent = set != nullptr ? source.parentOf(set) : nullptr;
    return parent != nullptr ? source.idOf(parent) : 0;
}

// A folder does not count as inside itself, so callers test that case separately. The step limit
// ends the walk if parents form a loop.
bool isInsideFolder(const SetPaneSource& source, SetRef folder, SetRef set)
{
    if (folder == nullptr || set == nullptr)
        return false;
    SetRef up = source.parentOf(set);
    for (int step = 0; up != nullptr && step < kMaxFolderDepth; ++step, up = source.parentOf(up))
        if (up == folder)
            return true;
    return false;
}

SetPlace newSetPlace(const SetPaneSource& source, const SetCommandWorld& world, SetRef lastSelected)
{
    if (lastSelected == nullptr)
        return {world.lastSortID(), 0};
    const std::int32_t n = world.sortIDOf(lastSelected);
    if (source.typeOf(lastSelected) == kSetTypeFolder) {
        if (source.storedExpanded(lastSelected))
            return {atLeastFirstSortID(n + 1), source.idOf(lastSelected)};
        // A collapsed folder at 40 whose last descendant has 45 gives 46, beside the folder and
        // not in it. Without descendants the result is 41.
        const std::int32_t last = world.lastChildSortID(lastSelected);
        return {atLeastFirstSortID((last > 0 ? last : n) + 1), parentIDOf(source, lastSelected)};
    }
    return {atLeastFirstSortID(n + 1), parentIDOf(source, lastSelected)};
}

std::optional<SetDrop> validateSetDrop(SetDragKind kind, const SetPaneSource& source,
                                       const std::vector<SetRef>& rows, SetDrop proposed, int mouseRow,
                                       SetRef dragged)
{
    const SetDrop atEnd{nullptr, source.rootCount()};
    switch (kind) {
    case SetDragKind::kSets: {
        if (dragged == nullptr)
            return std::nullopt;
        if (mouseRow < 0 || mouseRow >= static_cast<int>(rows.size()))
            return atEnd;
        // A negative index means onto a row, which sets and groups do not accept.
        if (proposed.childIndex < 0)
            return std::nullopt;
        if (source.typeOf(dragged) != kSetTypeFolder || proposed.item == nullptr)
            return proposed;
        // A folder dropped into itself or one of its folders stays where
        // it is.
        if (proposed.item != dragged && !isInsideFolder(source, dragged, proposed.item))
            return proposed;
        const SetRef parent = source.parentOf(dragged);
        const int index = indexAmong(source, parent, dragged);
        if (index < 0)
            return std::nullopt;
        // The index after the folder's own is its present place: a root at index 2 yields top
        // level, index 3.
        return SetDrop{parent, index + 1};
    }
    case SetDragKind::kGroups:
    case SetDragKind::kNZBFiles:
        if (mouseRow < 0 || mouseRow >= static_cast<int>(rows.size()))
            return atEnd;
        if (proposed.childIndex < 0)
            return std::nullopt;
        return proposed;
    case SetDragKind::kArticles:
        if (proposed.item != nullptr && source.typeOf(proposed.item) == kSetTypeArchive)
            return SetDrop{proposed.item, -1};
        return std::nullopt;
    case SetDragKind::kOther:
        break;
    }
    return std::nullopt;
}

std::optional<DropPlace> placeForDrop(const SetPaneSource& source, const SetCommandWorld& world, int rowCount,
                                      SetDrop drop)
{
    std::int32_t parentID = drop.item != nullptr ? source.idOf(drop.item) : 0;
    // An item that is no folder cannot hold the set, so the set goes into that item's own folder.
    if (drop.item != nullptr && source.typeOf(drop.item) != kSetTypeFolder)
        parentID = parentIDOf(source, drop.item);
    if (rowCount <= 0)
        return DropPlace{{kFirstSetSortID, parentID}, nullptr};
    // The set just above the drop point: the folder itself for its first
    // place, else the child (or root) before the drop index.
    const int index = std::max(drop.childIndex, 0);
    SetRef neighbour = nullptr;
    bool beforeFirst = false;
    if (drop.item != nullptr) {
        neighbour = index == 0 ? drop.item : source.child(drop.item, index - 1);
    } else {
        // Nothing lies above the first root, so that root serves as neighbour and the new ID is
        // one lower, 29 for a root at 30.
        beforeFirst = index == 0;
        neighbour = source.root(beforeFirst ? 0 : index - 1);
    }
    if (neighbour == nullptr)
        return std::nullopt;
    const std::int32_t s = world.sortIDOf(neighbour);
    std::int32_t sortID = s + 1;
    if (beforeFirst) {
        // The final clamp keeps this from falling below the first allowed ID.
        sortID = s - 1;
    } else if (neighbour != drop.item && source.typeOf(neighbour) == kSetTypeFolder) {
        // The folder's own sets come before the drop point.
        const std::int32_t last = world.lastChildSortID(neighbour);
        // With the folder at 40 and its last descendant at 45, the set gets 46. If no last ID is
        // known, three descendants give 44. The first place inside drop.item skips this branch, as
        // the set must precede the members there.
        sortID = last >= 1 ? last + 1 : s + 1 + world.descendantCount(neighbour);
    }
    return DropPlace{{atLeastFirstSortID(sortID), parentID}, neighbour};
}

void makeSortRoom(SetCommandWorld& world, std::int32_t needed)
{
    // With the last ID at 32,766, one more still fits and two cause renumbering. A negative need
    // counts as zero.
    if (world.lastSortID() + std::max(needed, 0) > kLastSetSortID)
        world.resetSortIDs();
}

}  // namespace varn::ui::setpane
