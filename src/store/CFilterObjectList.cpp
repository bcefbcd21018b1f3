// The master list of rules: ordering by sort position, the in-place sort
// rewrites, and the view the header download walks.
#include "store/CFilterObject.h"

#include "foundation/UThreadUIUpdate.h"

#include <cstdio>
#include <sys/types.h>

namespace varn {

namespace {

// The account ID of a newsgroup of a subscription ('long').
constexpr PropertyKey kPropGroupAccountID = 8002;

}  // namespace

CFilterObjectList::CFilterObjectList(CPooledMemoryMgr* pool) : CVarnObjectList(pool)
{
    SetClassID(kFilterClassID);
}

// Makes a view on another rule list. The parent must not be null, as its sort direction is copied.
CFilterObjectList::CFilterObjectList(CFilterObjectList* parent) : CVarnObjectList(parent, nullptr)
{
    SetClassID(kFilterClassID);
    fAscending = parent->fAscending;
}

// A view returns at once; only the master closes its file here. Errors are swallowed because an
// exception must not leave a destructor.
CFilterObjectList::~CFilterObjectList()
{
    if (!IsMaster())
        return;
    // Closed here, while the rules' own operations still answer.
    while (GetOpenCount() > 0) {
        try {
            DecrementOpenCount();
        } catch (...) {
        }
    }
}

CVarnObject* CFilterObjectList::NewObject()
{
    return new (this) CFilterObject(this);
}

std::int32_t CFilterObjectList::GetCurrentVersion() const
{
    return kFilterFileVersion;
}

void CFilterObjectList::ReadChunk(char* chunk, std::size_t length, std::int64_t position)
{
    // Remembers where the new rules begin. With three rules before and five after, only rules 4
    // and 5 get their keys built.
    const ArrayIndexT before = GetCount();
    ReadLineChunk(chunk, length, position);
    for (ArrayIndexT i = before + 1; i <= GetCount(); ++i) {
        // A rule whose key can't be built stays in the list and does not keep the others from
        // getting theirs.
        try {
            if (CFilterObject* rule = GetFilter(i))
                rule->constructMyKey();
        } catch (...) {
        }
    }
}

void CFilterObjectList::ReadObject(CVarnObject* object)
{
    auto* rule = dynamic_cast<CFilterObject*>(object);
    // An offset of 0 means that the rule was never written, so there is nothing to read back.
    if (rule == nullptr || rule->GetFileOffset() == 0)
        return;
    SWriteLock lock(getReadWriteMutex());
    // The match list is reset before the record is read, so the stored criteria replace those in
    // memory instead of joining them. The key is built last, from what was read.
    rule->DeleteList();
    rule->InitMatchList();
    CVarnObjectList::ReadObject(rule);
    try {
        rule->constructMyKey();
    } catch (...) {
    }
}

// The arguments are ignored: rules run in list order, so no order but that of the sort ID is
// allowed.
void CFilterObjectList::SortBy(PropertyKey, TypeCode, bool)
{
    CVarnObjectList::SortBy(kPropFilterSortID, 'shor', false);
}

void CFilterObjectList::DataChanged()
{
    doNotify(5, false);
}

void CFilterObjectList::DataChangedNoCommit()
{
    doNotify(6, false);
}

CFilterObject* CFilterObjectList::GetFilter(ArrayIndexT index) const
{
    // Gives null for an object that is not a rule, which is why the loops over the list test the
    // result.
    return dynamic_cast<CFilterObject*>(GetObject(index));
}

std::int16_t CFilterObjectList::GetNextSortID() const
{
    SReadLock lock(const_cast<CFilterObjectList*>(this)->getReadWriteMutex());
    // Relies on the list being sorted, so that the last rule has the highest ID: after 7 comes 8.
    // An empty list starts with kFirstFilterSortID.
    const CFilterObject* last = GetFilter(GetCount());
    return last == nullptr ? kFirstFilterSortID : std::int16_t(last->GetSortID() + 1);
}

// Makes room at the new position, then puts the rule there. With IDs 1, 2, 3, 4, moving the fourth
// rule to 2 turns 2 into 3 and 3 into 4, while the rule itself is passed over because of its old
// ID. Moving the first rule to 3 gives 2, 3, 4, 5; the gap at the front is left.
std::int16_t CFilterObjectList::MoveFilter(CFilterObject* rule, std::int16_t position)
{
    if (rule == nullptr)
        return position;
    SWriteLock lock(getReadWriteMutex());
    const std::int16_t old = rule->GetSortID();
    ClearSortID(position, old, old);
    rule->SetSortID(position);
    return position;
}

void CFilterObjectList::ClearSortID(std::int16_t target, std::int16_t low, std::int16_t high)
{
    SWriteLock lock(getReadWriteMutex());
    // Rules with IDs from low to high are left alone; -1 for either bound means that no rule is
    // spared. Target 3 without bounds turns 2, 3, 4 into 2, 4, 5.
    const bool everyone = low == -1 || high == -1;
    for (ArrayIndexT i = 1; i <= GetCount(); ++i) {
        CFilterObject* rule = GetFilter(i);
        if (rule == nullptr)
            continue;
        const std::int16_t position = rule->GetSortID();
        if (position >= target && (everyone || position > high || position < low))
            rule->SetSortID(std::int16_t(position + 1));
    }
}

// Makes the IDs strictly rising in list order and leaves gaps as they are. With 1, 2, 2, 3 the
// third rule repeats 2: the 3 behind it is first raised to 4, then the third rule takes 3, giving
// 1, 2, 3, 4.
void CFilterObjectList::FixSortIDs()
{
    SWriteLock lock(getReadWriteMutex());
    // Starts below 0 so that a first ID of 0 is accepted.
    std::int32_t last = -1;
    for (ArrayIndexT i = 1; i <= GetCount(); ++i) {
        CFilterObject* rule = GetFilter(i);
        if (rule == nullptr)
            continue;
        const std::int16_t position = rule->GetSortID();
        if (position > last) {
            last = position;
        } else {
            ClearSortID(std::int16_t(last + 1), position, position);
            rule->SetSortID(std::int16_t(last + 1));
            last = last + 1;
        }
    }
}

void CFilterObjectList::CommitSortIDs()
{
    SWriteLock lock(getReadWriteMutex());
    if (fFile == nullptr)
        throw OSErr(kNilPointerErr);
    // Comes before the first write, since the loop below changes the existing file in place.
    SaveDamagedFileIfNeeded();
    for (ArrayIndexT i = 1; i <= GetCount(); ++i) {
        CFilterObject* rule = GetFilter(i);
        if (rule != nullptr && rule->IsDirty())
            rule->WriteSort(fFile);
    }
    // The rewrites leave the file position inside the file; it is put back to the end before
    // flushing.
    fseeko(fFile, 0, SEEK_END);
    FlushFile();
}

// Builds a list of the rules that can matter for one newsgroup, in master order. The caller owns
// the view and deletes it; null means that it could not be built. The view holds the master's own
// rule objects and not copies, so it must not outlive them.
CFilterObjectList* CFilterObjectList::GetNewsFilterList(const CVarnObject* subscription,
                                                        const CVarnObject* newsgroup, bool headerOnly)
{
    CFilterObjectList* view = nullptr;
    try {
        view = new CFilterObjectList(this);
    } catch (...) {
        return nullptr;
    }
    // Stays 0 without a newsgroup, in which case the account scope is refused below anyway.
    std::int32_t accountID = 0;
    if (newsgroup != nullptr)
        newsgroup->getValue(kPropGroupAccountID, 'long', &accountID, sizeof accountID);
    try {
        SReadLock lock(getReadWriteMutex());
        for (ArrayIndexT i = 1; i <= GetCount(); ++i) {
            CFilterObject* rule = GetFilter(i);
            if (rule == nullptr || !rule->IsEnabled() || rule->GetKind() == kFilterKindMail)
                continue;
            if (headerOnly && !rule->IsHeaderRule())
                continue;
            bool passes = false;
            switch (rule->GetScope()) {
            case kScopeAllNews:
            case kScopeAll:
                passes = true;
                break;
            case kScopeNewsAccounts:
                passes = newsgroup != nullptr && rule->ReferencesAccountID(accountID);
                break;
            case kScopeMessageSets:
                passes = subscription != nullptr && rule->ReferencesMessageSetID(subscription->GetID());
                break;
            // The mail scopes end here and don't pass.
            default:
                break;
            }
            // The view is this thread's own until it is returned.
            if (passes)
                view->InternalAdd(rule);
        }
    } catch (...) {
        delete view;
        return nullptr;
    }
    return view;
}

}  // namespace varn
