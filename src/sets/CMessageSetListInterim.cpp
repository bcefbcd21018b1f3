// Minimal set-list operations the NZB sets need until the set list's own
// operations arrive.
#include "sets/CMessageSetList.h"
#include "sets/CMessageSet.h"

#include <algorithm>

namespace varn {

// Works out sort IDs from the members' stored values, writes a moved set's position and counts the
// NZB sets that still have marked items, while the view calls do nothing.
std::int16_t CMessageSetList::GetLastSortID()
{
    // Starting one below the first user ID makes an empty list, or one holding just lower IDs,
    // answer kFirstUserSortID.
    std::int16_t last = kFirstUserSortID - 1;
    for (ArrayIndexT i = 1; i <= GetCount(); ++i)
        if (auto* set = dynamic_cast<CMessageSetBase*>((*this)[i]))
            last = std::max(last, set->GetStoredSortID());
    return std::int16_t(last + 1);
}

std::int16_t CMessageSetList::MoveSet(CMessageSetBase* set, std::int16_t position)
{
    // A null set writes nothing, yet the position still comes back.
    if (set != nullptr)
        set->setValue(kPropSortID, 'shor', &position);
    return position;
}

void CMessageSetList::ExposeObject(CMessageSetBase*) {}

void CMessageSetList::SelectObject(CMessageSetBase*, bool) {}

std::int32_t CMessageSetList::GetQueuedStatus()
{
    std::int32_t queued = 0;
    for (ArrayIndexT i = 1; i <= GetCount(); ++i)
        if (auto* set = dynamic_cast<CMessageSet*>((*this)[i]))
            if (set->GetType() == kSetTypeNZB && set->GetMarked() > 0)
                ++queued;
    return queued;
}

void CMessageSetList::UpdateGlobalProgressTotals(bool) {}

}  // namespace varn
