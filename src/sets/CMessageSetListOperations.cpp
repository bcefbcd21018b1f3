// The set list's operations on its members: the folder tree, sort IDs,
// removal, look-ups, "Browser.plist", the set menus and the view hooks.
//
// All of them run on the main thread and take no lock of their own; the
// file rewrites they cause take the list's locks.  Sort-ID changes do not
// reorder the list: callers sort it afterwards (SortBy on 8101).

#include "sets/CGroupSet.h"
#include "sets/CMessageSet.h"
#include "sets/CMessageSetList.h"
#include "sets/CErrorSet.h"
#include "sets/CNewsSet.h"
#include "sets/SetGuards.h"
#include "sets/StandardBoxes.h"

#include "foundation/LocalizedStrings.h"
#include "platform/AtomicFile.h"
#include "platform/NotificationCenter.h"
#include "sets/TransferCounters.h"
#include "store/DebugLog.h"
#include "store/ErrorLog.h"
#include "store/UserDataFiles.h"

#include <algorithm>
#include <strings.h>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

namespace varn {

namespace {

// Keeps the nesting and order of the sets consistent and hands them on to menus, the set pane and
// the file. The list is flat: a set carries its parent's ID, and the tree queries rebuild the
// nesting by scanning, several of them relying on a folder's contents standing directly after it.
// VerifyHierarchy checks and repairs that layout. Deep walks carry a guard ID or a depth limit
// against folders that contain each other. The browser state is one dictionary, which
// InitBrowserState must fill before it can be read or saved.
constexpr const char* kBrowserStateFileName = "Browser.plist";
constexpr const char* kSetDisplayedKey = "SetDisplayed";
constexpr const char* kSetIDKey = "SetID";
constexpr const char* kDownloadsDisplayedKey = "DownloadsDisplayed";
constexpr const char* kSetWidthKey = "SetWidth";
constexpr const char* kListHeightKey = "ListHeight";

constexpr const char* kMenuItemAction = "menuItemClick:";
constexpr int kDisplayStrings = 6200;
constexpr int kNoSubscriptionsText = 51;
constexpr int kNoBadgedSubscriptionsText = 53;

bool IsFolder(const CMessageSetBase* set)
{
    return set != nullptr && set->GetType() == kSetTypeFolder;
}

void SetSortIDOf(CMessageSetBase* set, std::int16_t sortID)
{
    set->setValue(kPropSortID, 'shor', &sortID);
}

void MoveToTopLevel(CMessageSetBase* set)
{
    const std::int32_t top = 0;
    set->setValue(kPropParentID, 'long', &top);
}

// The guard rule of the counting walks: a folder found inside its own child
// (its ID is the guard) goes to top level and is not descended into.
bool BreaksCycle(CMessageSetBase* folder, std::int32_t guardID)
{
    // Guard 0 cuts nothing. Say folder 3 lies in folder 7 and 7 in 3: counting inside 3 enters 7
    // with guard 3, meets folder 3 there and moves it to top level. So a mere count can change a
    // set's parent ID.
    if (guardID == 0 || folder->GetID() != guardID)
        return false;
    MoveToTopLevel(folder);
    return true;
}

const char* SetImageName(std::int16_t type)
{
    switch (type) {
    case kSetTypeArchive: return "ArchiveSetTemplate";
    case kSetTypeSubscription: return "SubSetTemplate";
    case kSetTypeFolder: return "GroupSet";
    case kSetTypeNZB: return "NZBSetAltTemplate";
    default: return "";
    }
}

std::string DisplayText(int index)
{
    const char* text = GetLocalizedCFString(kDisplayStrings, index);
    return text != nullptr ? text : "";
}

// Accepts a number in whatever form the file holds it: a real loses its fraction (240.7 gives 240)
// and a boolean becomes 1 or 0. A missing key and a value of another kind both answer nullopt, so
// callers can keep their defaults.
std::optional<std::int64_t> NumberOf(const platform::PropertyValue::Dictionary& state, const char* key)
{
    auto found = state.find(key);
    if (found == state.end())
        return std::nullopt;
    const platform::PropertyValue& value = found->second;
    switch (value.GetKind()) {
    case platform::PropertyValue::Kind::kInteger: return value.IntegerValue();
    case platform::PropertyValue::Kind::kReal: return std::int64_t(value.RealValue());
    case platform::PropertyValue::Kind::kBool: return value.BoolValue() ? 1 : 0;
    default: return std::nullopt;
    }
}

}  // namespace

void CMessageSetList::InstallOperations()
{
    static std::once_flag once;
    std::call_once(once, [] {
        CGroupSet::RegisterKind();
        // The progress totals of the running downloads come from the set
        // list, and are recomputed on the main thread whenever the set list
        // asks for it ("ResetGlobalProgress").
        SGlobalDownloadData::SetTotalsSource([] {
            DownloadTotals totals;
            // The global is read at each call and not captured, so a replaced list is followed;
            // with no list the totals keep their initial values.
            if (CMessageSetList* list = gMessageSets)
                list->TotalQueuedForCurrentDownload(totals.queuedSize, totals.completeSize, totals.queuedCount);
            return totals;
        });
        platform::NotificationCenter::Default().AddObserver(
            kResetGlobalProgressNotification, nullptr,
            [](const platform::Notification&) { SGlobalDownloadData::ResetProgress(); });
    });
}

// Indexes run from 1 to GetCount(); anything else answers null. The cast is unchecked, so members
// must derive from CMessageSetBase.
CMessageSetBase* CMessageSetList::GetSet(ArrayIndexT index) const
{
    if (index < 1 || index > GetCount())
        return nullptr;
    return static_cast<CMessageSetBase*>((*this)[index]);
}

// ---------------------------------------------------------------------------
// Sort IDs

std::int16_t CMessageSetList::GetLastSortID()
{
    // The answer is the next ID to use, one above the last member's, which is the highest only
    // while the list is in sort-ID order. An empty list, or one ending below the user range,
    // starts at kFirstUserSortID.
    CMessageSetBase* last = GetSet(GetCount());
    if (last == nullptr)
        return kFirstUserSortID;
    return std::max<std::int16_t>(std::int16_t(last->GetSortID() + 1), kFirstUserSortID);
}

// Opens a gap by adding amount to the IDs at or above from, except those between low and high.
// With from 5, amount 2 and the range 8 to 9, the IDs 4, 5, 8, 10 become 4, 7, 8, 12, so 5 and 6
// are free. A limit of -1 switches the exclusion off.
void CMessageSetList::ClearSortIDs(std::int16_t from, std::int16_t amount, std::int16_t low, std::int16_t high)
{
    const bool excludes = low != -1 && high != -1;
    for (ArrayIndexT i = 1; i <= GetCount(); ++i) {
        CMessageSetBase* set = GetSet(i);
        const std::int16_t sortID = set->GetSortID();
        if (sortID < from)
            continue;
        if (excludes && sortID >= low && sortID <= high)
            continue;
        SetSortIDOf(set, std::int16_t(sortID + amount));
    }
}

// Frees one ID by pushing up just the run that begins at it. Asked for 5 with IDs 3, 5, 6, 9, it
// turns 5 into 6 and 6 into 7, then stops at 9 because the gap took up the shift. The early
// returns need the list to be in sort-ID order.
void CMessageSetList::ClearSortIDAsNeeded(std::int16_t sortID)
{
    std::int16_t next = std::int16_t(sortID + 1);
    bool inRun = false;
    for (ArrayIndexT i = 1; i <= GetCount(); ++i) {
        CMessageSetBase* set = GetSet(i);
        const std::int16_t current = set->GetSortID();
        if (!inRun) {
            if (current == sortID) {
                SetSortIDOf(set, next++);
                inRun = true;
            } else if (current > sortID) {
                return;
            }
        } else {
            if (current > next)
                return;
            SetSortIDOf(set, next++);
        }
    }
}

// Gives the set a new ID and, for a folder with contents, the following IDs to the sets inside;
// the result is the last ID given. A folder at 10 with sets at 11 and 12, moved to 5, pushes the
// other IDs from 5 upwards by 3, then becomes 5 with 6 and 7 inside, and 7 is returned.
std::int16_t CMessageSetList::MoveSet(CMessageSetBase* set, std::int16_t newSortID)
{
    if (set == nullptr)
        return newSortID;
    const std::int16_t old = set->GetSortID();
    if (!IsFolder(set) || NumChildren(set->GetID(), false, 0) == 0) {
        ClearSortID(newSortID, old, old);
        SetSortIDOf(set, newSortID);
        return newSortID;
    }
    CMessageSetBase* last = GetLastChild(set);
    if (last == nullptr)
        return newSortID;
    const std::int16_t lastSortID = last->GetSortID();
    ClearSortIDs(newSortID, std::int16_t(lastSortID - old + 1), old, lastSortID);
    SetSortIDOf(set, newSortID);
    // Walks by list position, not by ID: the list still has its old order, so the contents follow
    // the folder although their IDs may now equal those of pushed sets.
    const ArrayIndexT position = GetIndexOf(set);
    const std::int16_t inside = NumChildren(set->GetID(), true, 0);
    std::int16_t given = newSortID;
    for (ArrayIndexT i = position + 1; i <= position + inside; ++i) {
        CMessageSetBase* member = GetSet(i);
        if (member == nullptr)
            break;
        SetSortIDOf(member, ++given);
    }
    return given;
}

// Makes the IDs strictly rising in the present list order. For 3, 3, 7 the second set gets 4,
// after ClearSortID has been asked to make room there. Gaps between rising IDs are not closed.
void CMessageSetList::FixSortIDs()
{
    std::int32_t previous = -1;
    for (ArrayIndexT i = 1; i <= GetCount(); ++i) {
        CMessageSetBase* set = GetSet(i);
        const std::int16_t sortID = set->GetSortID();
        if (sortID > previous) {
            previous = sortID;
            continue;
        }
        const std::int16_t given = std::int16_t(previous + 1);
        ClearSortID(given, sortID, sortID);
        SetSortIDOf(set, given);
        previous = given;
    }
}

// Renumbers without gaps, so the present order of the list becomes the stored one.
void CMessageSetList::ResetSortIDs()
{
    std::int16_t next = kFirstUserSortID;
    for (ArrayIndexT i = 1; i <= GetCount(); ++i)
        SetSortIDOf(GetSet(i), next++);
}

// Checks the layout that position-based look-ups rely on: the entries right after the folder must
// lie inside it. List order is tested, not IDs, so a repair shows here once the list has been
// sorted again. The answer is 0 for a folder in order, an empty one or a set that is no folder,
// and -1 for one found out of place, repaired or not.
std::int16_t CMessageSetList::VerifyChildrenSortIDs(CMessageSetBase* folder, bool repair)
{
    if (!IsFolder(folder))
        return 0;
    const std::int32_t folderID = folder->GetID();
    const std::int16_t direct = NumChildren(folderID, false, 0);
    if (direct == 0)
        return 0;
    const ArrayIndexT position = GetIndexOf(folder);
    bool laidOut = position != 0;
    for (ArrayIndexT i = position + 1; laidOut && i <= position + direct; ++i) {
        CMessageSetBase* member = GetSet(i);
        laidOut = member != nullptr && IsChild(folderID, member);
    }
    if (laidOut)
        return 0;
    if (!repair)
        return -1;
    std::int32_t next = folder->GetSortID() + 1;
    std::int16_t seen = 0;
    for (ArrayIndexT i = 1; i <= GetCount() && seen < direct; ++i) {
        CMessageSetBase* member = GetSet(i);
        if (member->GetParentID() != folderID)
            continue;
        const std::int16_t sortID = member->GetSortID();
        if (sortID != next) {
            ClearSortID(std::int16_t(next), sortID, sortID);
            SetSortIDOf(member, std::int16_t(next));
        }
        // Leaves room for a nested folder's contents: one at 11 holding two sets keeps 12 and 13
        // for them, and the next direct member goes to 14.
        next = member->GetSortID() + 1;
        if (IsFolder(member))
            next += NumChildren(member->GetID(), true, 0);
        ++seen;
    }
    return -1;
}

// The answer is false when a folder was out of place, even if the repair has just given it new
// IDs, so sort the list before checking again.
bool CMessageSetList::VerifyHierarchy(bool repair)
{
    std::vector<CMessageSetBase*> folders;
    for (ArrayIndexT i = 1; i <= GetCount(); ++i)
        if (IsFolder(GetSet(i)))
            folders.push_back(GetSet(i));
    bool sound = true;
    for (CMessageSetBase* folder : folders)
        if (VerifyChildrenSortIDs(folder, repair) != 0)
            sound = false;
    return sound;
}

// ---------------------------------------------------------------------------
// Tree queries

namespace {

// The deep walks descend at most as many levels as the list has members: a
// cycle longer than two steps, which the guard rule does not catch, ends
// there.
std::int16_t CountChildren(CMessageSetList& list, std::int32_t parentID, const std::int16_t* type, bool deep,
                           std::int32_t guardID, std::int32_t depthLeft)
{
    std::int16_t count = 0;
    if (depthLeft <= 0)
        return count;
    for (ArrayIndexT i = 1; i <= list.GetCount(); ++i) {
        CMessageSetBase* member = list.GetSet(i);
        if (member->GetParentID() != parentID)
            continue;
        // A match is counted and not looked into. This comes before the cycle check, so with a
        // type given the walk descends just into folders of another type.
        if (type != nullptr && member->GetType() == *type) {
            ++count;
            continue;
        }
        if (IsFolder(member) && BreaksCycle(member, guardID))
            continue;
        if (type == nullptr)
            ++count;
        if (deep && IsFolder(member))
            count = std::int16_t(count + CountChildren(list, member->GetID(), type, deep, parentID, depthLeft - 1));
    }
    return count;
}

// Adds the waiting items and queued bytes of the sets whose parent is the
// folder; answers true when the walk is to stop.
bool AddStatusOfChildren(CMessageSetList& list, std::int32_t folderID, std::int32_t guardID, std::int32_t& count,
                         std::int64_t& bytes, bool stopAtFirst, std::int32_t depthLeft)
{
    if (depthLeft <= 0)
        return false;
    for (ArrayIndexT i = 1; i <= list.GetCount(); ++i) {
        CMessageSetBase* member = list.GetSet(i);
        if (member->GetParentID() != folderID)
            continue;
        if (IsFolder(member)) {
            if (BreaksCycle(member, guardID))
                continue;
            // The recursive result is not used; the totals themselves tell whether something was
            // found. With stopAtFirst the caller must therefore start from zeroes, or the walk
            // ends at the first folder it enters.
            AddStatusOfChildren(list, member->GetID(), folderID, count, bytes, stopAtFirst, depthLeft - 1);
            if (stopAtFirst && (count > 0 || bytes > 0))
                return true;
            continue;
        }
        auto* set = dynamic_cast<CMessageSet*>(member);
        if (set == nullptr)
            continue;
        // Display 0 counts unread items, 3 adds up the two new counts and 1 adds queued bytes. A
        // subscription has its own setting, with 0 if that cannot be read; NZB sets use 1 and
        // other sets 0. Further values add nothing.
        std::int16_t display = 0;
        if (set->GetType() == kSetTypeSubscription) {
            if (!set->getValue(kPropCountDisplayType, 'shor', &display, sizeof display))
                display = 0;
        } else if (set->GetType() == kSetTypeNZB) {
            display = 1;
        }
        bool added = false;
        switch (display) {
        case 0: {
            const std::int32_t unread = set->GetUnread();
            if (unread > 0) {
                count += unread;
                added = true;
            }
            break;
        }
        case 3: {
            std::int32_t first = 0;
            std::int32_t second = 0;
            set->GetNewCount(first, second);
            if (first + second > 0) {
                count += first + second;
                added = true;
            }
            break;
        }
        case 1:
            if (set->GetMarked() > 0) {
                const std::int64_t queued = set->GetQueuedSize();
                // A set with marked items but a queued size of 0 adds 1024, so the total still
                // shows that something is waiting.
                bytes += queued != 0 ? queued : 1024;
                added = true;
            }
            break;
        default:
            break;
        }
        if (stopAtFirst && added)
            return true;
    }
    return false;
}

}  // namespace

std::int16_t CMessageSetList::NumChildren(std::int32_t parentID, bool deep, std::int32_t guardID)
{
    return varn::CountChildren(*this, parentID, nullptr, deep, guardID, GetCount() + 1);
}

std::int16_t CMessageSetList::NumChildrenOfType(std::int32_t parentID, std::int16_t type, bool deep,
                                                std::int32_t guardID)
{
    return varn::CountChildren(*this, parentID, &type, deep, guardID, GetCount() + 1);
}

std::int16_t CMessageSetList::LastChildSortID(std::int32_t folderID)
{
    std::int16_t last = 0;
    for (ArrayIndexT i = 1; i <= GetCount(); ++i) {
        CMessageSetBase* member = GetSet(i);
        if (member->HasParent(folderID))
            last = std::max(last, member->GetSortID());
    }
    return last;
}

// Finds the last set inside by position: with three sets inside a folder at index 4 it looks at
// index 7. If the entry there does not lie inside the folder the answer is null, and MoveSet then
// leaves the IDs alone.
CMessageSetBase* CMessageSetList::GetLastChild(CMessageSetBase* folder)
{
    if (!IsFolder(folder))
        return nullptr;
    const ArrayIndexT position = GetIndexOf(folder);
    if (position == 0)
        return nullptr;
    CMessageSetBase* last = GetSet(position + NumChildren(folder->GetID(), true, 0));
    return last != nullptr && last->HasParent(folder->GetID()) ? last : nullptr;
}

bool CMessageSetList::IsChild(std::int32_t folderID, CMessageSetBase* set)
{
    return folderID != 0 && set != nullptr && set->HasParent(folderID);
}

std::int32_t CMessageSetList::RootCount()
{
    std::int32_t count = 0;
    for (ArrayIndexT i = 1; i <= GetCount(); ++i)
        if (GetSet(i)->GetParentID() == 0)
            ++count;
    return count;
}

// The index here starts at 0, while GetRootIndex answers from 1 and keeps 0 for a set it cannot
// place. For the second root GetRootIndex gives 2, but GetRoot wants 1.
CMessageSetBase* CMessageSetList::GetRoot(std::int32_t index)
{
    std::int32_t seen = 0;
    for (ArrayIndexT i = 1; i <= GetCount(); ++i) {
        CMessageSetBase* member = GetSet(i);
        if (member->GetParentID() == 0 && seen++ == index)
            return member;
    }
    return nullptr;
}

std::int32_t CMessageSetList::GetRootIndex(CMessageSetBase* set)
{
    if (set == nullptr || set->GetParentID() != 0)
        return 0;
    std::int32_t seen = 0;
    for (ArrayIndexT i = 1; i <= GetCount(); ++i) {
        CMessageSetBase* member = GetSet(i);
        if (member->GetParentID() != 0)
            continue;
        ++seen;
        if (member == set)
            return seen;
    }
    return 0;
}

// Counts from 0, beginning with the entry after the folder. The scan of the full list is used only
// when no child stands after the folder; an index past the last child found answers null, which
// ends the loop in PopulateGroup.
CMessageSetBase* CMessageSetList::GetChild(CMessageSetBase* folder, std::int32_t index)
{
    if (folder == nullptr || index < 0)
        return nullptr;
    const ArrayIndexT position = GetIndexOf(folder);
    if (position == 0)
        return nullptr;
    std::int32_t seen = 0;
    for (ArrayIndexT i = position + 1; i <= GetCount(); ++i) {
        CMessageSetBase* member = GetSet(i);
        if (member->GetParentID() == folder->GetID() && seen++ == index)
            return member;
    }
    return seen == 0 ? GetChildBruteForce(folder, index) : nullptr;
}

CMessageSetBase* CMessageSetList::GetChildBruteForce(CMessageSetBase* folder, std::int32_t index)
{
    if (folder == nullptr || index < 0)
        return nullptr;
    std::int32_t seen = 0;
    for (ArrayIndexT i = 1; i <= GetCount(); ++i) {
        CMessageSetBase* member = GetSet(i);
        if (member->GetParentID() == folder->GetID() && seen++ == index)
            return member;
    }
    return nullptr;
}

// Counts from 1, unlike GetChild. 0 means no index: the set is at top level, its parent is not in
// the list, or the set does not stand after its parent.
std::int32_t CMessageSetList::GetChildIndex(CMessageSetBase* set)
{
    if (set == nullptr || set->GetParentID() == 0)
        return 0;
    CMessageSetBase* parent = set->GetParent();
    const ArrayIndexT position = parent != nullptr ? GetIndexOf(parent) : 0;
    if (position == 0)
        return 0;
    std::int32_t seen = 0;
    for (ArrayIndexT i = position + 1; i <= GetCount(); ++i) {
        CMessageSetBase* member = GetSet(i);
        if (member->GetParentID() != parent->GetID())
            continue;
        ++seen;
        if (member == set)
            return seen;
    }
    return 0;
}

void CMessageSetList::GetStatusOfChildren(std::int32_t folderID, std::int32_t guardID, std::int32_t& count,
                                          std::int64_t& bytes, bool stopAtFirst)
{
    AddStatusOfChildren(*this, folderID, guardID, count, bytes, stopAtFirst, GetCount() + 1);
}

// Picks one dot for a folder from the sets inside it. New mail wins and ends the walk at once; new
// news comes next and replaces new headers, whichever of those two was met first.
std::int16_t CMessageSetList::GetDotIndexFromChildren(std::int32_t folderID)
{
    std::int16_t result = kNoDotIndex;
    if (folderID <= 0)
        return result;
    std::int16_t newMail = 0;
    std::int16_t newNews = 0;
    std::int16_t newHeaders = 0;
    CMessageSetBase::GetDotColors(newMail, newNews, newHeaders);
    for (ArrayIndexT i = 1; i <= GetCount(); ++i) {
        CMessageSetBase* member = GetSet(i);
        if (IsFolder(member) || !member->HasParent(folderID))
            continue;
        std::int16_t dot = kNoDotIndex;
        if (!member->getValue(kPropDotIndex, 'shor', &dot, sizeof dot))
            break;
        if (dot == newMail)
            return dot;
        if (dot == newNews)
            result = newNews;
        else if (dot == newHeaders && result != newNews)
            result = newHeaders;
    }
    return result;
}

// ---------------------------------------------------------------------------
// Removing

void CMessageSetList::DeleteSet(CMessageSetBase* set, bool writeNow)
{
    const ArrayIndexT index = set != nullptr ? GetIndexOf(set) : 0;
    if (index == 0)
        return;
    DeleteObject(index, writeNow);
}

// Takes one of three ways: a set with a place in the file is deleted with a write and a flush, one
// that is just in the list is removed without writing, and one in neither is told so and freed
// here. Exceptions are logged and not passed on. Callers must not use the pointer afterwards.
void CMessageSetList::DiscardSet(CMessageSetBase* set)
{
    if (set == nullptr)
        return;
    // Read up front, because the set may already be freed when the log line needs its ID.
    const std::int32_t setID = set->GetID();
    try {
        const ArrayIndexT index = GetIndexOf(set);
        if (set->GetFileOffset() > 0) {
            DeleteSet(set, true);
            if (fFile != nullptr)
                FlushFile();
        } else if (index != 0) {
            // Never written: nothing in the file to mark.
            DeleteObject(index, false);
            --fDeletedCount;
        } else {
            set->AboutToBeDeleted();
            DeallocateVarnObject(set);
        }
    } catch (...) {
        LogCurrentException("A set could not be discarded", {}, setID);
    }
}

void CMessageSetList::DiscardSetAndChildren(CMessageSetBase* folder)
{
    if (folder == nullptr)
        return;
    // Collected first: discarding a nested folder would cut its contents'
    // way up to this one.
    std::vector<CMessageSetBase*> inside;
    // Going backwards means that, in an ordered list, a nested folder's contents are discarded
    // before that folder.
    for (ArrayIndexT i = GetCount(); i >= 1; --i)
        if (GetSet(i)->HasParent(folder->GetID()))
            inside.push_back(GetSet(i));
    for (CMessageSetBase* set : inside)
        DiscardSet(set);
    DiscardSet(folder);
}

namespace {

void QuitConnectionsInside(CMessageSetList& list, std::int32_t folderID, std::int32_t guardID, std::int32_t depthLeft)
{
    if (depthLeft <= 0)
        return;
    SetListNetwork& network = GetSetListNetwork();
    std::vector<CMessageSetBase*> children;
    for (ArrayIndexT i = 1; i <= list.GetCount(); ++i)
        if (list.GetSet(i)->GetParentID() == folderID)
            children.push_back(list.GetSet(i));
    for (CMessageSetBase* child : children) {
        if (IsFolder(child)) {
            if (BreaksCycle(child, guardID))
                continue;
            QuitConnectionsInside(list, child->GetID(), folderID, depthLeft - 1);
        }
        auto* set = dynamic_cast<CMessageSet*>(child);
        if (set == nullptr)
            continue;
        // Caught for each set, so one that fails is logged and the others still get their turn.
        try {
            std::int32_t active = 0;
            std::int32_t paused = 0;
            network.numConnections(set, active, paused);
            if (active < 1)
                continue;
            // The order matters: the work is stopped, the threads are waited for, and then the
            // network is told that the set is going away, when no thread should still be using it.
            // The guard object lives across all three calls.
            SMessageSetOpen open(set);
            network.stopAllForMessageSet(set);
            network.waitForThreadsToFinish(set, true);
            network.messageSetGoingAway(set);
        } catch (...) {
            LogCurrentException("The connections of a set could not be stopped", {}, set->GetID());
        }
    }
}

}  // namespace

void CMessageSetList::QuitChildConnections(std::int32_t folderID, std::int32_t guardID)
{
    if (!GetSetListNetwork().connectionRunning())
        return;
    QuitConnectionsInside(*this, folderID, guardID, GetCount() + 1);
}

// ---------------------------------------------------------------------------
// Look-ups

std::int32_t CMessageSetList::GetNewID()
{
    // Counts on from the higher of fLastID and the member IDs. With fLastID 12 and 9 as the
    // highest member ID the answer is 13, so the ID of a set removed in the meantime is not given
    // out again.
    std::int32_t highest = fLastID;
    for (ArrayIndexT i = 1; i <= GetCount(); ++i)
        highest = std::max(highest, GetSet(i)->GetID());
    fLastID = highest + 1;
    return fLastID;
}

std::int32_t CMessageSetList::GetTypeCount(std::int16_t type)
{
    std::int32_t count = 0;
    for (ArrayIndexT i = 1; i <= GetCount(); ++i)
        if (GetSet(i)->GetType() == type)
            ++count;
    return count;
}

// The caller owns the returned list. NZB sets already shown in the Cocoa browser are left out, so
// it can be shorter than GetTypeCount suggests.
std::unique_ptr<CVarnObjectList> CMessageSetList::GetListByType(std::int16_t type)
{
    auto view = std::make_unique<CVarnObjectList>(this, GetPool());
    view->SetClassID(kSetListDefaultClassID);
    for (ArrayIndexT i = 1; i <= GetCount(); ++i) {
        CMessageSetBase* member = GetSet(i);
        if (member->GetType() != type)
            continue;
        if (type == kSetTypeNZB) {
            auto* set = dynamic_cast<CMessageSet*>(member);
            if (set != nullptr && set->ShownInCocoaBrowser())
                continue;
        }
        view->AddObjectToList(member);
    }
    return view;
}

// The standard boxes are asked first, through their own pointers, so they are found whether or not
// the list holds them. ID 0 means no set.
CMessageSetBase* CMessageSetList::GetSetByID(std::int32_t id)
{
    if (id == 0)
        return nullptr;
    for (CMessageSetBase* box : {static_cast<CMessageSetBase*>(CInboxSet::sInbox),
                                 static_cast<CMessageSetBase*>(COutgoingSet::sOutbox),
                                 static_cast<CMessageSetBase*>(CSentSet::sSentBox),
                                 static_cast<CMessageSetBase*>(CErrorSet::sErrorSet.load())})
        if (box != nullptr && box->GetID() == id)
            return box;
    return dynamic_cast<CMessageSetBase*>(GetObjectByID(id));
}

// Key 0 stands for the list's own order, by sort ID. In that case the keep-sorted flag is cleared
// afterwards under the write lock; with another key this method does not touch it.
void CMessageSetList::SortBy(PropertyKey key, TypeCode type, bool descending)
{
    if (key != 0) {
        CVarnObjectList::SortBy(key, type, descending);
        return;
    }
    CVarnObjectList::SortBy(kPropSortID, 'shor', descending);
    SWriteLock rw(getReadWriteMutex());
    SetKeepSorted(false);
}

// The first match in list order wins, and search sets are considered only on request.
CNewsSet* CMessageSetList::GetSetForGroup(const char* name, std::int32_t accountID, bool includeSearches)
{
    if (name == nullptr)
        return nullptr;
    for (ArrayIndexT i = 1; i <= GetCount(); ++i) {
        const std::int16_t type = GetSet(i)->GetType();
        if (type != kSetTypeSubscription && !(includeSearches && type == kSetTypeSearch))
            continue;
        auto* set = dynamic_cast<CNewsSet*>(GetSet(i));
        if (set != nullptr && set->GetGroupByNameAndAccount(name, accountID) != nullptr)
            return set;
    }
    return nullptr;
}

CNewsgroupObject* CMessageSetList::GetGroup(const char* name, std::int32_t accountID, bool includeSearches)
{
    CNewsSet* set = GetSetForGroup(name, accountID, includeSearches);
    return set != nullptr ? set->GetGroupByNameAndAccount(name, accountID) : nullptr;
}

// The capacity is an allocation hint and does not limit the result. Sorting ignores case and is
// stable, so names differing only in case keep the order in which they were collected.
std::vector<std::string> CMessageSetList::GetNewsgroupArrayForCompletion(const char* prefix, std::size_t capacity,
                                                                         bool sorted)
{
    std::vector<std::string> names;
    names.reserve(capacity);
    for (ArrayIndexT i = 1; i <= GetCount(); ++i)
        if (auto* set = dynamic_cast<CNewsSet*>(GetSet(i)); set != nullptr && set->GetType() == kSetTypeSubscription)
            set->AddMatchingGroupsToArray(names, prefix);
    if (sorted)
        std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
            return strcasecmp(a.c_str(), b.c_str()) < 0;
        });
    return names;
}

CMessageSetBase* CMessageSetList::GetSetDisplayedInBrowser()
{
    return fApplication != nullptr ? fApplication->setDisplayedInBrowser() : nullptr;
}

// Prefers the set saved in the browser state if the list still has it, and otherwise takes the
// first member. The saved ID is known only after InitBrowserState has run.
CMessageSetBase* CMessageSetList::GetDefaultSetToDisplay()
{
    if (GetCount() == 0)
        return nullptr;
    BrowserPersistentState state;
    GetBrowserState(state);
    if (state.setID > 0)
        if (CMessageSetBase* saved = dynamic_cast<CMessageSetBase*>(GetObjectByID(state.setID)))
            return saved;
    return GetSet(1);
}

// ---------------------------------------------------------------------------
// Folders in the file

void CMessageSetList::CommitDisclosure(CMessageSetBase* set)
{
    auto* folder = dynamic_cast<CGroupSet*>(set);
    if (folder == nullptr)
        return;
    // Held from the test of fFile to the flush, so no other holder of this lock can change the
    // file in between.
    SWriteLock rw(getReadWriteMutex());
    if (fFile == nullptr)
        throw OSErr(kNilPointerErr);
    if (!MayWriteFile())
        return;
    if (folder->WriteDisclosed(fFile))
        FlushFile();
}

// ---------------------------------------------------------------------------
// Browser state

std::filesystem::path CMessageSetList::BrowserStateURL() const
{
    if (!fURL.empty())
        return fURL.parent_path() / kBrowserStateFileName;
    return UserDataFileURL(kBrowserStateFileName);
}

namespace {

// A failed write goes to the debug log and no further: the state in memory stays as it is, and the
// next save tries again.
void WriteBrowserState(const std::filesystem::path& url, const platform::PropertyValue::Dictionary& state)
{
    const std::string text = platform::FormatPropertyList(platform::PropertyValue(state));
    if (int err = platform::WriteFileAtomically(url, text); err != 0)
        DebugMessage("CMessageSetList: \"Browser.plist\" not written (" + std::to_string(err) + ")");
}

}  // namespace

// Loads the file once. If it cannot be opened or parsed, or its root is no dictionary, defaults
// are written instead.
void CMessageSetList::InitBrowserState()
{
    if (fBrowserState)
        return;
    const std::filesystem::path url = BrowserStateURL();
    std::ifstream in(url, std::ios::binary);
    if (in) {
        std::ostringstream text;
        text << in.rdbuf();
        std::optional<platform::PropertyValue> read = platform::ParsePropertyList(text.str());
        if (read && read->Is(platform::PropertyValue::Kind::kDictionary)) {
            fBrowserState = read->DictionaryValue();
            return;
        }
    }
    // The dictionary must exist before SaveBrowserState is called, because that method returns at
    // once without one.
    fBrowserState.emplace();
    BrowserPersistentState state;
    state.setDisplayed = true;
    state.setID = 0;
    state.downloadsDisplayed = true;
    SaveBrowserState(state);
}

// Starts from defaults and replaces the fields whose keys hold a usable number, so a partly filled
// file works. Downloads default to hidden here, while a newly created state has them shown.
void CMessageSetList::GetBrowserState(BrowserPersistentState& state)
{
    state = BrowserPersistentState{};
    state.setDisplayed = true;
    state.downloadsDisplayed = false;
    if (!fBrowserState)
        return;
    const auto& dict = *fBrowserState;
    if (auto value = NumberOf(dict, kSetDisplayedKey))
        state.setDisplayed = *value != 0;
    if (auto value = NumberOf(dict, kSetIDKey))
        state.setID = std::int32_t(*value);
    if (auto value = NumberOf(dict, kDownloadsDisplayedKey))
        state.downloadsDisplayed = *value != 0;
    if (auto value = NumberOf(dict, kSetWidthKey))
        state.setWidth = std::int16_t(*value);
    if (auto value = NumberOf(dict, kListHeightKey))
        state.listHeight = std::int16_t(*value);
}

// Sets its own keys and leaves other entries of the dictionary as they were read, so these survive
// a save.
void CMessageSetList::SaveBrowserState(const BrowserPersistentState& state)
{
    if (!fBrowserState)
        return;
    auto& dict = *fBrowserState;
    dict[kSetDisplayedKey] = platform::PropertyValue(state.setDisplayed ? 1 : 0);
    dict[kSetIDKey] = platform::PropertyValue(int(state.setID));
    dict[kDownloadsDisplayedKey] = platform::PropertyValue(state.downloadsDisplayed ? 1 : 0);
    dict[kSetWidthKey] = platform::PropertyValue(int(state.setWidth));
    dict[kListHeightKey] = platform::PropertyValue(int(state.listHeight));
    WriteBrowserState(BrowserStateURL(), dict);
}

std::int16_t CMessageSetList::GetBrowserListHeightState()
{
    BrowserPersistentState defaults;
    if (!fBrowserState)
        return defaults.listHeight;
    auto value = NumberOf(*fBrowserState, kListHeightKey);
    return value ? std::int16_t(*value) : defaults.listHeight;
}

void CMessageSetList::SaveBrowserListHeightState(std::int16_t height)
{
    if (height <= 0 || !fBrowserState)
        return;
    (*fBrowserState)[kListHeightKey] = platform::PropertyValue(int(height));
    WriteBrowserState(BrowserStateURL(), *fBrowserState);
}

// ---------------------------------------------------------------------------
// Menus

namespace {

// The item of a set; none when only badged sets are wanted and the set has
// no badge.
std::optional<SetMenuItem> SetItem(CMessageSetBase* set, bool onlyBadged)
{
    const std::string badge = set->GetBadgeString();
    const std::string name = set->GetSetName().c_str();
    if (badge.empty() && onlyBadged)
        return std::nullopt;
    SetMenuItem item;
    item.title = badge.empty() ? name : name + " (" + badge + ")";
    item.action = kMenuItemAction;
    item.enabled = true;
    // The tag carries the set's ID, with which a chosen item can be traced back to its set through
    // GetSetByID.
    item.tag = set->GetID();
    item.imageName = SetImageName(set->GetType());
    return item;
}

}  // namespace

// Fills a menu from a folder, giving nested folders a submenu. With onlyBadged, a folder without a
// badge of its own is skipped together with its contents. The depth limit is what ends a loop of
// folders, since GetChild does not look for one.
void CMessageSetList::PopulateGroup(std::vector<SetMenuItem>& menu, CMessageSetBase* folder, bool onlyBadged)
{
    if (!IsFolder(folder))
        return;
    // A folder's submenus go down at most as many levels as the list has
    // members.
    struct Filler {
        CMessageSetList& list;
        bool onlyBadged;
        void Fill(std::vector<SetMenuItem>& items, CMessageSetBase* parent, std::int32_t depthLeft)
        {
            if (depthLeft <= 0)
                return;
            for (std::int32_t index = 0;; ++index) {
                CMessageSetBase* child = list.GetChild(parent, index);
                if (child == nullptr)
                    break;
                std::optional<SetMenuItem> item = SetItem(child, onlyBadged);
                if (!item)
                    continue;
                if (IsFolder(child)) {
                    item->hasSubmenu = true;
                    Fill(item->submenu, child, depthLeft - 1);
                }
                items.push_back(std::move(*item));
            }
        }
    };
    Filler{*this, onlyBadged}.Fill(menu, folder, GetCount() + 1);
}

std::optional<SetMenu> CMessageSetList::GetSetMenu(bool withGoToItem, bool onlyBadged)
{
    SetMenu menu;
    menu.autoEnables = false;
    std::vector<SetMenuItem>* target = &menu.items;
    if (withGoToItem) {
        SetMenuItem goTo;
        goTo.title = LocalizedString("Go to");
        goTo.action = kMenuItemAction;
        goTo.enabled = true;
        goTo.hasSubmenu = true;
        menu.items.push_back(std::move(goTo));
        // Points into the last element of menu.items, so nothing may be added to that vector from
        // here on: growth could move the element and leave the pointer dangling.
        target = &menu.items.back().submenu;
    }
    if (RootCount() == 0) {
        SetMenuItem none;
        none.title = DisplayText(kNoSubscriptionsText);
        none.enabled = false;
        target->push_back(std::move(none));
        return menu;
    }
    std::size_t added = 0;
    for (std::int32_t index = 0; index < RootCount(); ++index) {
        CMessageSetBase* root = GetRoot(index);
        std::optional<SetMenuItem> item = root != nullptr ? SetItem(root, onlyBadged) : std::nullopt;
        if (!item)
            continue;
        if (IsFolder(root)) {
            item->hasSubmenu = true;
            PopulateGroup(item->submenu, root, onlyBadged);
        }
        target->push_back(std::move(*item));
        ++added;
    }
    if (added > 0)
        return menu;
    // With onlyBadged a disabled line of text stands in for an empty menu; without it, nothing
    // added means no menu at all.
    if (!onlyBadged)
        return std::nullopt;
    SetMenuItem none;
    none.title = DisplayText(kNoBadgedSubscriptionsText);
    none.enabled = false;
    target->push_back(std::move(none));
    return menu;
}

// ---------------------------------------------------------------------------
// View hooks

void CMessageSetList::RefreshObject(CVarnObject* object)
{
    auto* set = dynamic_cast<CMessageSetBase*>(object);
    if (fSetPane == nullptr || set == nullptr)
        return;
    // The folders above first, outermost first.
    std::vector<CMessageSetBase*> chain{set};
    // Climbs from the set towards top level. The step limit and the search for a parent already in
    // the chain both end a loop of folders. The chain is then used backwards, so a set two folders
    // deep is refreshed third.
    for (std::int32_t step = 0; step <= GetCount(); ++step) {
        CMessageSetBase* parent = chain.back()->GetParentID() != 0 ? chain.back()->GetParent() : nullptr;
        if (parent == nullptr || std::find(chain.begin(), chain.end(), parent) != chain.end())
            break;
        chain.push_back(parent);
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        fSetPane->refreshSet(*it);
}

// Refreshes this set alone; unlike RefreshObject it leaves the folders above untouched.
void CMessageSetList::RefreshObjectColumn(CVarnObject* object, std::int32_t column)
{
    if (auto* set = dynamic_cast<CMessageSetBase*>(object); set != nullptr && fSetPane != nullptr)
        fSetPane->refreshSetForColumn(set, column);
}

void CMessageSetList::SelectObject(CVarnObject* object, bool notify)
{
    auto* set = dynamic_cast<CMessageSetBase*>(object);
    if (fSetPane == nullptr)
        return;
    // An object that is no set arrives here as null.
    fSetPane->selectSet(set);
    if (notify)
        fSetPane->setTableViewSelectionDidChange();
}

void CMessageSetList::ExposeObject(CVarnObject* object)
{
    if (auto* set = dynamic_cast<CMessageSetBase*>(object); set != nullptr && fSetPane != nullptr)
        fSetPane->exposeSet(set);
}

void CMessageSetList::RevealSet(CMessageSetBase* set, bool edit)
{
    if (fSetPane == nullptr || set == nullptr)
        return;
    // Selection has to come before editing, because editSelectedSet takes no set and works on
    // whatever is selected.
    fSetPane->exposeSet(set);
    fSetPane->selectSet(set);
    if (edit)
        fSetPane->editSelectedSet();
}

void CMessageSetList::MakeBrowserVisible()
{
    if (fApplication != nullptr)
        fApplication->loadBrowser();
}

}  // namespace varn
