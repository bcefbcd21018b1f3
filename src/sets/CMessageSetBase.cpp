/*
 * Makes, opens and closes the one set list, and gives its sets typed access to type, sort ID,
 * parent ID and name, walks up the folder chain, and the record fields that hold a set's place.
 * Init publishes the list in gMessageSets, sMessageSetList and ObjectDirectory before reading it;
 * Close withdraws it from all three before deleting it. In between, GetParent turns a parent ID
 * into a set through sMessageSetList, and the depth, ancestor and path name methods repeat that
 * step, bounded by ParentWalkLimit. The count, badge and child methods answer fixed values for
 * derived sets to override.
 */
#include "sets/CMessageSetBase.h"

#include "foundation/CPooledMemoryMgr.h"
#include "sets/CErrorSet.h"
#include "sets/CMessageSetList.h"
#include "store/DebugLog.h"
#include "store/ObjectDirectory.h"
#include "store/RecordFields.h"
#include "store/StoreStartUp.h"

#include <cstring>
#include <string>
#include <vector>

namespace varn {

namespace {
// Entry of list 6201 logged when the set list cannot be read, and the code
// of a damaged file.
constexpr int kSetListProblemText = 11;
constexpr OSErr kSetListCorruptCode = 520;

// The memory of the sets.  The list must not own it: the standard boxes
// live in it outside the list's array and outlast a failed read, which
// releases everything a list owns.
CPooledMemoryMgr* SetListPool()
{
    if (gDataFileMemory != nullptr)
        return gDataFileMemory;
    // The fallback pool is made once and not deleted, so sets allocated from it stay valid after
    // Close has deleted their list.
    static CPooledMemoryMgr* pool = new CPooledMemoryMgr();
    return pool;
}
}  // namespace

// Holds the same pointer as gMessageSets; Init and Close change the two together, and code here
// tests this one for null.
CMessageSetList* CMessageSetBase::sMessageSetList = nullptr;
std::int16_t CMessageSetBase::sNewMailDotIndex = 2;
std::int16_t CMessageSetBase::sNewNewsDotIndex = 3;
std::int16_t CMessageSetBase::sNewHeadersDotIndex = 4;

CMessageSetBase::CMessageSetBase(CVarnObjectList* list) : CVarnObject(list) {}

// Covers a set destroyed without AboutToBeDeleted. After that call the release here does nothing,
// because ReleaseWrapper clears its fields.
CMessageSetBase::~CMessageSetBase()
{
    ReleaseWrapper();
}

// ---------------------------------------------------------------------------
// Start-up and quitting

void CMessageSetBase::Init(const std::filesystem::path& url)
{
    // A second Init first closes and deletes the list of the earlier one, so two lists are not
    // open at once.
    Close();
    auto* list = new CMessageSetList(SetListPool());
    list->SetURL(url);
    list->SetClassID(kSetListDefaultClassID);
    // Published before the boxes are made and the file is read, because GetParent throws without
    // sMessageSetList.
    gMessageSets = list;
    sMessageSetList = list;
    ObjectDirectory::SetMessageSetList(list);

    CMessageSetList::InitStandardSets();
    // The steps depend on their order: sorting and totals need the sets that opening reads. An
    // exception in one step skips the rest of them, but the pending errors below are still
    // flushed.
    const bool opened = RunStoreStartUp(kSetListProblemText, kSetListCorruptCode, [list] {
        list->IncrementOpenCount();
        list->SortBy(kPropSortID, 'shor', false);
        list->UpdateCounts();
        list->InitBrowserState();
        list->CompactIfNeeded();
    });
    (void)opened;
    // Errors logged before the Errors box could take them are added now,
    // after the read that may have replaced a damaged box.
    CErrorSet::FlushPendingErrors();
}

void CMessageSetBase::Close()
{
    CMessageSetList* list = gMessageSets;
    if (list == nullptr)
        return;
    try {
        // Done while the pointers still lead to the list, so that sets can look up their parents
        // during the closing commit.
        list->DecrementOpenCount();
    } catch (...) {
        // Quitting goes on; the list logged what it could not write.
    }
    // Errors logged from here on wait in the queue: the Errors box goes with
    // the list.
    CErrorSet::Detach();
    // Cleared before the delete, so a set method called during destruction finds no list instead
    // of a half-destroyed one.
    gMessageSets = nullptr;
    sMessageSetList = nullptr;
    ObjectDirectory::SetMessageSetList(nullptr);
    delete list;
}

void CMessageSetBase::GetDotColors(std::int16_t& newMail, std::int16_t& newNews, std::int16_t& newHeaders)
{
    newMail = sNewMailDotIndex;
    newNews = sNewNewsDotIndex;
    newHeaders = sNewHeadersDotIndex;
}

// ---------------------------------------------------------------------------
// Properties

void CMessageSetBase::AboutToBeDeleted()
{
    ReleaseWrapper();
}

// A standard box ignores its stored number: type 3 with fSortID 27 answers 3. Other types answer
// fSortID, and a type of 0 or less is also reported.
std::int16_t CMessageSetBase::GetSortID() const
{
    if (fType >= 1 && fType <= 5)
        return fType;
    if (fType <= 0)
        DebugMessage("CMessageSetBase::getValue: Unknown mType");
    return fSortID;
}

bool CMessageSetBase::getValue(PropertyKey key, TypeCode type, void* value, std::size_t size) const
{
    // Empty means that the type code does not fit the property, which is reported below. A false
    // inside it is handed back without a message.
    std::optional<bool> answer;
    switch (key) {
    case kPropSetType:
        answer = GetTyped<std::int16_t>('shor', type, fType, value, size);
        break;
    case kPropSortID:
        answer = GetTyped<std::int16_t>('shor', type, GetSortID(), value, size);
        break;
    case kPropParentID:
        answer = GetTyped<std::int32_t>('long', type, fParentID, value, size);
        break;
    case kPropSetName:
        if (!IsStringTypeCode(type))
            answer = std::nullopt;
        else
            answer = GetStringValue(fName, type, value, size);
        break;
    default:
        return CVarnObject::getValue(key, type, value, size);
    }
    if (!answer) {
        DebugMessage("CMessageSetBase::getValue: Wrong type");
        return false;
    }
    return *answer;
}

bool CMessageSetBase::setValue(PropertyKey key, TypeCode type, const void* value)
{
    bool done = false;
    switch (key) {
    case kPropSetType:
        done = SetTyped('shor', type, value, fType);
        break;
    case kPropSortID:
        done = SetTyped('shor', type, value, fSortID);
        break;
    case kPropParentID: {
        // Read into a local first, so a set's own ID is not stored as its parent: set 25 given
        // parent 25 ends with 0, at top level.
        std::int32_t parent = 0;
        done = SetTyped('long', type, value, parent);
        if (done)
            fParentID = parent == fID && fID != 0 ? 0 : parent;
        break;
    }
    case kPropSetName:
        done = SetStringTyped(type, value, fName);
        break;
    default:
        return CVarnObject::setValue(key, type, value);
    }
    if (!done) {
        DebugMessage("CMessageSetBase::setValue: Wrong type");
        return false;
    }
    SetDirty();
    return true;
}

// Changes the field alone; setting kPropSetType through setValue also marks the set dirty.
void CMessageSetBase::SetType(std::int16_t type)
{
    fType = type;
}

// ---------------------------------------------------------------------------
// Place in the list

std::int32_t CMessageSetBase::ParentWalkLimit() const
{
    // A chain without a cycle has no more steps than the list has members, so one extra never cuts
    // a real chain: 5 sets allow 6 steps. Without a list the answer is 1.
    CMessageSetList* list = sMessageSetList;
    return list != nullptr ? std::int32_t(list->GetCount()) + 1 : 1;
}

CMessageSetBase* CMessageSetBase::GetParent()
{
    CMessageSetList* list = sMessageSetList;
    if (list == nullptr)
        throw OSErr(kNilPointerErr);
    if (fParentID == 0)
        return nullptr;
    // Repairs the set during a look-up, so this getter can leave it dirty.
    if (fParentID == fID) {
        fParentID = 0;
        SetDirty();
        return nullptr;
    }
    // The cast gives null for a listed object that is not a set, which callers treat as the top of
    // the chain.
    return dynamic_cast<CMessageSetBase*>(list->GetObjectByID(fParentID));
}

// Depth 1 is the direct parent and 2 the folder above that. A chain that ends sooner, or a depth
// of 0 or less, gives null.
CMessageSetBase* CMessageSetBase::GetParentOfDepth(std::int16_t depth)
{
    if (sMessageSetList == nullptr)
        throw OSErr(kNilPointerErr);
    CMessageSetBase* set = this;
    CMessageSetBase* parent = nullptr;
    const std::int32_t limit = ParentWalkLimit();
    for (std::int32_t step = 0; step < depth && step < limit; ++step) {
        parent = set->GetParent();
        if (parent == nullptr)
            break;
        set = parent;
    }
    return parent;
}

// Counts the parents actually found: a set inside a folder inside a top-level folder answers 2. A
// parent ID that leads to no set is not counted.
std::int16_t CMessageSetBase::GetDepth()
{
    std::int16_t depth = 0;
    const std::int32_t limit = ParentWalkLimit();
    CMessageSetBase* set = this;
    while (depth < limit && set != nullptr && set->IsChild()) {
        set = sMessageSetList != nullptr ? set->GetParent() : nullptr;
        if (set == nullptr)
            break;
        ++depth;
    }
    return depth;
}

bool CMessageSetBase::IsChild() const
{
    return fParentID != 0;
}

bool CMessageSetBase::HasParent(std::int32_t folderID)
{
    // Zero stands for top level and would match the fParentID of any top-level set, so it is
    // refused first.
    if (folderID == 0 || sMessageSetList == nullptr)
        return false;
    const std::int32_t limit = ParentWalkLimit();
    CMessageSetBase* set = this;
    for (std::int32_t step = 0; step < limit && set != nullptr; ++step) {
        // Compares the ID before looking up the object, so a folder counts even when its ID leads
        // to no set.
        if (set->fParentID == folderID)
            return true;
        set = set->GetParent();
    }
    return false;
}

void CMessageSetBase::GetFullPathName(CString& out)
{
    // Collected innermost first and joined in reverse: set c in b in a gives the names c, b, a and
    // the path "a->b->c".
    std::vector<std::string> names{fName.c_str()};
    if (sMessageSetList != nullptr) {
        const std::int32_t limit = ParentWalkLimit();
        CMessageSetBase* set = this;
        for (std::int32_t step = 0; step < limit; ++step) {
            set = set->GetParent();
            if (set == nullptr)
                break;
            names.push_back(set->fName.c_str());
        }
    }
    std::string path;
    for (auto name = names.rbegin(); name != names.rend(); ++name)
        path = name == names.rbegin() ? *name : path + "->" + *name;
    if (path.size() > kMaxFullPathName) {
        // Byte 254 is the first one dropped. If it continues a character that began at byte 253,
        // cut moves back to 253 and the whole character goes.
        std::size_t cut = kMaxFullPathName;
        // Never end inside a UTF-8 character.
        while (cut > 0 && (static_cast<unsigned char>(path[cut]) & 0xC0) == 0x80)
            --cut;
        path.resize(cut);
    }
    out = path.c_str();
}

std::int32_t CMessageSetBase::NumChildren()
{
    return 0;
}

std::int32_t CMessageSetBase::NumChildrenOfType(std::int16_t)
{
    return 0;
}

std::int16_t CMessageSetBase::LastChildSortID()
{
    return 0;
}

void CMessageSetBase::DiscardChildren() {}

std::int16_t CMessageSetBase::Verify()
{
    // Each repair uses up one number of the shared counter. For types 1 to 5 the stored value
    // changes, but GetSortID still answers the type.
    if (fSortID < kFirstUserSortID)
        fSortID = CMessageSetList::sNextSortID++;
    return fType;
}

// The fixed widths let WriteSort overwrite a record in place. The 16-bit casts keep a negative
// type or sort ID at four digits: -1 prints as FFFF, not FFFFFFFF.
void CMessageSetBase::PrintSortFields(std::FILE* stream) const
{
    PrintRecord(stream, "%08X\t%c\t%04X\t%04X\t%08X\t", unsigned(fID), char('0' + fState),
                unsigned(std::uint16_t(fType)), unsigned(std::uint16_t(fSortID)), unsigned(fParentID));
}

bool CMessageSetBase::WriteSort(std::FILE* stream)
{
    // Offset 0 means that the set has no record position yet, so there is nothing to overwrite.
    if (IsDeleted() || fFileOffset == 0 || stream == nullptr)
        return false;
    if (fseeko(stream, off_t(fFileOffset), SEEK_SET) != 0)
        return false;
    PrintSortFields(stream);
    ClearDirty();
    return true;
}

bool CMessageSetBase::WriteCounts(std::FILE*)
{
    return false;
}

// ---------------------------------------------------------------------------
// Counts: the base has none

std::int32_t CMessageSetBase::GetCountForDisplayType(std::int16_t)
{
    return 0;
}

void CMessageSetBase::GetNewCount(std::int32_t& first, std::int32_t& second)
{
    first = 0;
    second = 0;
}

std::int32_t CMessageSetBase::GetMarked()
{
    return 0;
}

std::int32_t CMessageSetBase::GetUnread()
{
    return 0;
}

std::int32_t CMessageSetBase::GetIgnored()
{
    return 0;
}

std::int16_t CMessageSetBase::GetStatus()
{
    return 1;
}

std::string CMessageSetBase::GetBadgeString()
{
    return {};
}

std::int64_t CMessageSetBase::GetBadgedNumber()
{
    return 0;
}

std::int64_t CMessageSetBase::GetBadgedQueued()
{
    return 0;
}

// ---------------------------------------------------------------------------
// Wrapper

void CMessageSetBase::SetWrapper(void* wrapper, void (*release)(void*))
{
    // Storing the same wrapper again must not release it, since the set would then keep a dead
    // pointer. The release function already stored stays too.
    if (wrapper == fWrapper)
        return;
    ReleaseWrapper();
    fWrapper = wrapper;
    fReleaseWrapper = release;
}

void CMessageSetBase::ReleaseWrapper()
{
    void* wrapper = fWrapper;
    void (*release)(void*) = fReleaseWrapper;
    // Cleared before the callback runs, so a nested call from inside release finds nothing and the
    // wrapper is released once.
    fWrapper = nullptr;
    fReleaseWrapper = nullptr;
    if (wrapper != nullptr && release != nullptr)
        release(wrapper);
}

}  // namespace varn
