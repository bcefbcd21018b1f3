/*
 * Creates the singleton boxes for incoming, outgoing and sent messages and keeps their fixed
 * identity and names. Each Init goes through MakeBox, which allocates from the set list's pool and
 * has SetUpStandardBox fill in type, IDs and names, so gMessageSets must exist first. Verify puts
 * the fixed IDs back, and DoubleCheckFilename restores the localized name of the outgoing and sent
 * boxes.
 */
#include "sets/StandardBoxes.h"

#include "foundation/LocalizedStrings.h"
#include "sets/CMessageSetList.h"
#include "store/DebugLog.h"

namespace varn {

CInboxSet* CInboxSet::sInbox = nullptr;
COutgoingSet* COutgoingSet::sOutbox = nullptr;
CSentSet* CSentSet::sSentBox = nullptr;

std::string StandardBoxName(int nameIndex)
{
    return GetLocalizedCText(1000, nameIndex);
}

void SetUpStandardBox(CMessageSet* box, std::int16_t type, int nameIndex)
{
    const std::string name = StandardBoxName(nameIndex);
    box->SetType(type);
    box->SetID(type);
    box->setValue(kPropSortID, 'shor', &type);
    box->setValue(kPropSetName, 'cstr', name.c_str());
    box->setValue(kPropFileBaseName, 'cstr', name.c_str());
    // A new box is not a change of the file: its record is written when the
    // file is made or rewritten.
    box->ClearDirty();
}

// Only the base name is compared, so a set name that differs alone is left as it is. The early
// return on a match keeps an unchanged box from being marked dirty.
void RepairStandardBoxName(CMessageSet* box, int nameIndex)
{
    const std::string name = StandardBoxName(nameIndex);
    if (box->GetFileBaseName() == name.c_str())
        return;
    box->setValue(kPropSetName, 'cstr', name.c_str());
    box->setValue(kPropFileBaseName, 'cstr', name.c_str());
}

namespace {

// Throws before anything is allocated when there is no list, so the caller's singleton pointer
// keeps its old value.
template <class Box>
Box* MakeBox(std::int16_t type, int nameIndex)
{
    CMessageSetList* list = gMessageSets;
    if (list == nullptr)
        throw OSErr(kNilPointerErr);
    Box* box = new (list) Box(list);
    SetUpStandardBox(box, type, nameIndex);
    return box;
}

// Verify of the boxes: the fixed sort ID and ID, without marking the box.
std::int16_t FixBox(CMessageSet* box, std::int16_t type)
{
    box->SetID(type);
    return type;
}

}  // namespace

// ---------------------------------------------------------------------------

CInboxSet::CInboxSet(CVarnObjectList* list) : CMessageSet(list)
{
    fClassID = kInboxSetClassID;
}

void CInboxSet::Init()
{
    sInbox = MakeBox<CInboxSet>(kSetTypeInbox, kInboxNameIndex);
}

std::int16_t CInboxSet::Verify()
{
    fSortID = kSetTypeInbox;
    return FixBox(this, kSetTypeInbox);
}

// ---------------------------------------------------------------------------

COutgoingSet::COutgoingSet(CVarnObjectList* list) : CMessageSet(list)
{
    fClassID = kOutgoingSetClassID;
}

void COutgoingSet::RefreshCounts()
{
    if (gMessageSets != nullptr) {
        gMessageSets->RefreshObject(this);
        try {
            gMessageSets->CommitCounts();
        } catch (OSErr) {
            // The counts are written again with the next commit of the list.
        }
    }
    // Reached without a set list and after an OSErr from the commit too, so the view is brought up
    // to date in both cases.
    UpdateView();
}

void COutgoingSet::Init()
{
    sOutbox = MakeBox<COutgoingSet>(kSetTypeOutgoing, kDraftsNameIndex);
    sOutbox->DoubleCheckFilename();
}

std::int16_t COutgoingSet::Verify()
{
    fSortID = kSetTypeOutgoing;
    return FixBox(this, kSetTypeOutgoing);
}

void COutgoingSet::DoubleCheckFilename()
{
    RepairStandardBoxName(this, kDraftsNameIndex);
}

// Marked items win over the third count: with fMarkedCount 1 and fThirdCount 4 the answer is 5,
// and 6 is given only when nothing is marked.
std::int16_t COutgoingSet::GetDotIndex() const
{
    if (fMarkedCount > 0)
        return 5;
    if (fThirdCount > 0)
        return 6;
    return kNoDotIndex;
}

bool COutgoingSet::getValue(PropertyKey key, TypeCode type, void* value, std::size_t size) const
{
    // A dot index asked for in another type is logged and refused before the base class is called,
    // leaving value untouched; everything else is passed on.
    if (key == kPropDotIndex && type != 'shor') {
        DebugMessage("CMessageSet::getValue: Wrong type");
        return false;
    }
    return CMessageSet::getValue(key, type, value, size);
}

// ---------------------------------------------------------------------------

CSentSet::CSentSet(CVarnObjectList* list) : CMessageSet(list)
{
    fClassID = kSentSetClassID;
}

void CSentSet::Init()
{
    sSentBox = MakeBox<CSentSet>(kSetTypeSent, kSentNameIndex);
    sSentBox->DoubleCheckFilename();
}

std::int16_t CSentSet::Verify()
{
    fSortID = kSetTypeSent;
    return FixBox(this, kSetTypeSent);
}

void CSentSet::DoubleCheckFilename()
{
    RepairStandardBoxName(this, kSentNameIndex);
}

}  // namespace varn
