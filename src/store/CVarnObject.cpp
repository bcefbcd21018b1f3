/*
 * Gives records taken from a list's pool their common behaviour: creation, file positions, change
 * tracking and access to properties by key and type code. A derived Write prints its fields
 * between BeginWrite, which notes where the record starts, and EndWrite, which closes it and
 * clears the changed mark; a derived Read can end in FinishRead. Setters call SetDirty, which
 * keeps the list's count of pending changes. Offsets noted while a compacted copy is written stay
 * pending until UpdateFileOffset puts them in use.
 */
#include "store/CVarnObject.h"

#include "foundation/TextUtilities.h"
#include "store/CVarnObjectList.h"
#include "store/DebugLog.h"
#include "store/RecordFields.h"

#include <cstring>
#include <sys/types.h>

namespace varn {

// ---------------------------------------------------------------------------
// Allocation

void* CVarnObject::operator new(std::size_t size, CVarnObjectList* list)
{
    if (list == nullptr)
        throw OSErr(kNilPointerErr);
    return list->Allocate(size);
}

void CVarnObject::operator delete(void* block, CVarnObjectList* list)
{
    // Only reached when a constructor throws: the block goes back at once.
    if (list != nullptr)
        list->DeallocateObject(block);
}

// A destroying delete takes over the whole delete expression: neither the destructor nor a release
// of memory follows, so a stray delete only logs this message.
void CVarnObject::operator delete(CVarnObject*, std::destroying_delete_t)
{
    DebugMessage("CVarnObject::operator delete: Can't explicitly delete CVarnObject");
}

CVarnObject::CVarnObject(CVarnObjectList* list)
    : fClassID(list != nullptr && list->GetClassID() != 0 ? list->GetClassID() : kDefaultObjectClassID),
      fList(list)
{
}

CVarnObject::~CVarnObject()
{
    if (!fReleasing)
        DebugMessage("CVarnObject destructor should never be called");
}

// ---------------------------------------------------------------------------
// Records

bool CVarnObject::Read(char*, std::int64_t, std::int64_t&)
{
    if (fList == nullptr)
        throw OSErr(kNilPointerErr);
    return false;
}

bool CVarnObject::Write(std::FILE*)
{
    return false;
}

bool CVarnObject::WriteState(std::FILE* stream)
{
    // Column 9 follows eight hex digits and a TAB, the start that WriteIDAndState prints. A class
    // with another layout has to override this, as CSnippetObject does with column 18.
    return WriteStateAt(stream, 9);
}

bool CVarnObject::WriteStateAt(std::FILE* stream, std::int64_t column)
{
    if (fFileOffset == 0 || stream == nullptr)
        return false;
    if (fseeko(stream, off_t(fFileOffset + column), SEEK_SET) != 0)
        return false;
    // One character replaces one character, so the records after it keep their offsets. A record
    // at 200 with column 9 is changed at byte 209.
    PrintChar(stream, char('0' + fState));
    ClearDirty();
    return true;
}

bool CVarnObject::CommitChanges(std::FILE* stream)
{
    // The seek comes before the state test, so a live object with a place in the file returns
    // false with the stream already moved to its record. Only deleted objects go on to WriteState.
    if (fFileOffset > 0 && stream != nullptr && fseeko(stream, off_t(fFileOffset), SEEK_SET) == 0 &&
        fState == kObjectDeleted)
        return WriteState(stream);
    return false;
}

std::int64_t CVarnObject::UpdateFileOffset()
{
    // Puts into use the offset that BeginWrite held back. Zero means none was held, so a second
    // call returns 0 and leaves fFileOffset alone.
    const std::int64_t pending = fPendingOffset;
    if (pending != 0) {
        fFileOffset = pending;
        fPendingOffset = 0;
    }
    return pending;
}

void CVarnObject::AboutToBeDeleted() {}

bool CVarnObject::IsInUse()
{
    return false;
}

void CVarnObject::ObjectDeleted()
{
    fState = kObjectDeleted;
}

void CVarnObject::DeallocateMembers()
{
    // The name is the base's only member outside the pool.
    fName = CString();
}

void CVarnObject::ReadIDAndState(RecordParser& parser)
{
    fID = parser.Hex32();
    fState = parser.State();
}

bool CVarnObject::FinishRead(RecordParser& parser, std::int64_t offset, std::int64_t& next)
{
    parser.End();
    fFileOffset = offset;
    // The next record starts right after this one: offset 100 and a parsed length of 45 give 145.
    // The result tells the caller whether the record is live; a deleted one still gets its offset.
    next = offset + std::int64_t(parser.Length());
    return fState == kObjectLive;
}

bool CVarnObject::IsEmbeddedRecord() const
{
    return fList != nullptr && fList->WritesEmbeddedRecords();
}

bool CVarnObject::BeginWrite(std::FILE* stream)
{
    if (fState == kObjectDeleted)
        return false;
    // Has to be read before the first field is printed, because this is the record's start. An
    // object at 500 that is written again at 320 keeps 500 and holds 320 pending.
    const off_t position = ftello(stream);
    if (position < 0)
        throw OSErr(kWriteErr);
    // While a compacted copy is written every position is held back as a
    // pending offset, so that an object never written before does not take
    // an offset of the copy while the old file may stay in use.
    if (fFileOffset == 0 && !(fList != nullptr && fList->IsWritingCompactedCopy())) {
        fFileOffset = position;
        fPendingOffset = 0;
    } else {
        fPendingOffset = position;
    }
    return true;
}

void CVarnObject::EndWrite(std::FILE* stream)
{
    // An embedded record ends in a TAB so that it adds no line break. The changed mark is cleared
    // last, so a write that throws earlier leaves it set.
    PrintChar(stream, IsEmbeddedRecord() ? '\t' : '\n');
    ClearDirty();
}

void CVarnObject::WriteIDAndState(std::FILE* stream)
{
    PrintRecord(stream, "%08X\t%c\t", unsigned(fID), char('0' + fState));
}

std::int32_t CVarnObject::PeekAtID(const char* line)
{
    const char* tab = line != nullptr ? std::strchr(line, '\t') : nullptr;
    // The limit of 16 digits leaves room in the array for the closing NUL, and copying leaves the
    // caller's line unaltered. "0000000A" before the first TAB gives 10.
    if (tab == nullptr || tab - line > 16)
        throw OSErr(kCorruptErr);
    char digits[17];
    std::memcpy(digits, line, std::size_t(tab - line));
    digits[tab - line] = 0;
    return std::int32_t(std::uint32_t(hexstring(digits)));
}

// ---------------------------------------------------------------------------
// Properties

void CVarnObject::SetDirty()
{
    // Only the change of state moves the list's count, whichever thread wins.
    if (!fDirty.exchange(true) && fList != nullptr)
        fList->AddPendingChange();
}

void CVarnObject::ClearDirty()
{
    // Only the call that finds the mark set lowers the list's count, so clearing twice takes off
    // one change, not two.
    if (fDirty.exchange(false) && fList != nullptr)
        fList->RemovePendingChange();
}

std::size_t CVarnObject::TypeCodeSize(TypeCode type)
{
    switch (type) {
    case 'long':
    case 'magn':
        return 4;
    case 'shor':
    case 'ushr':
        return 2;
    case 'bool':
    case 'TEXT':
        return 1;
    case 'comp':
        return sizeof(std::int64_t);
    case 'cgfl':
        return sizeof(double);
    case 'cRGB':
        return sizeof(RGBColor16);
    case 'strC':
        return sizeof(CString);
    case 'strp':
        return sizeof(const char*);
    case 'stFN':
    case 'strU':
        return sizeof(HFSUniStr255);
    default:
        return 0;
    }
}

bool CVarnObject::IsStringTypeCode(TypeCode type)
{
    switch (type) {
    case 'cstr':
    case 'text':
    case 'pstr':
    case 'strC':
    case 'strp':
    case 'stFN':
    case 'strU':
        return true;
    default:
        return false;
    }
}

bool CVarnObject::GetStringValue(const CString& text, TypeCode type, void* value, std::size_t size)
{
    switch (type) {
    case 'cstr':
    case 'text':
    case 'pstr': {
        if (size == 0)
            return true;
        // One byte of the buffer is kept for the NUL or, for 'pstr', the leading length byte: a
        // size of 8 leaves 7 for text. Size 0 has to be handled first, or size - 1 would wrap.
        const std::size_t length = Utf8CutLength(text.c_str(), text.Length(), size - 1);
        auto* out = static_cast<unsigned char*>(value);
        if (type == 'pstr') {
            out[0] = std::uint8_t(length);
            std::memcpy(out + 1, text.c_str(), length);
        } else {
            std::memcpy(out, text.c_str(), length);
            out[length] = 0;
        }
        return true;
    }
    case 'strC':
    case 'strp':
    case 'stFN':
    case 'strU':
        if (size < TypeCodeSize(type)) {
            DebugMessage("CVarnObject::getValue: Value buffer too small");
            return false;
        }
        text.GetValue(type, value);
        return true;
    default:
        // A code the string does not know leaves the destination alone.
        return true;
    }
}

bool CVarnObject::getDefaultValue(PropertyKey key, TypeCode type, void* value, std::size_t size) const
{
    if (value == nullptr)
        return false;
    if (key == kPropColor) {
        if (type != 'cRGB') {
            DebugMessage("CVarnObject::getDefaultValue: Wrong tag");
            return false;
        }
        return PutValue(RGBColor16{0, 0, 0}, value, size);
    }
    DebugMessage("CVarnObject::getDefaultValue: Unsupported tag");
    return false;
}

bool CVarnObject::getValue(PropertyKey key, TypeCode type, void* value, std::size_t size) const
{
    if (value == nullptr)
        return false;
    // The two flags separate a wrong type from a failed PutValue, so that each gets its own
    // message at the end. The name returns directly, as GetStringValue checks the buffer itself.
    bool known = true;
    bool stored = false;
    switch (key) {
    case kPropID:
        known = type == 'long';
        stored = known && PutValue(fID, value, size);
        break;
    case kPropState:
        known = type == 'TEXT';
        stored = known && PutValue(fState, value, size);
        break;
    case kPropName:
        return GetStringValue(fName, type, value, size);
    case kPropColor:
        known = type == 'cRGB';
        stored = known && PutValue(RGBColor16{0, 0, 0}, value, size);
        break;
    default:
        DebugMessage("CVarnObject::getValue: Unsupported tag");
        return false;
    }
    if (!known)
        DebugMessage("CVarnObject::getValue: Wrong tag");
    else if (!stored)
        DebugMessage("CVarnObject::getValue: Value buffer too small");
    return stored;
}

bool CVarnObject::setValue(PropertyKey key, TypeCode type, const void* value)
{
    if (value == nullptr)
        return false;
    // A break leads to the wrong-type message at the end; fID and fState take the value only after
    // the type has been checked.
    switch (key) {
    case kPropID:
        if (type != 'long')
            break;
        fID = *static_cast<const std::int32_t*>(value);
        SetDirty();
        return true;
    case kPropState: {
        if (type != 'TEXT')
            break;
        const std::uint8_t state = *static_cast<const std::uint8_t*>(value);
        // Any other state would be written as a corrupt record.
        if (state != kObjectLive && state != kObjectDeleted) {
            DebugMessage("CVarnObject::setValue: Bad state");
            return false;
        }
        fState = state;
        SetDirty();
        return true;
    }
    case kPropName:
        fName.SetValue(type, value);
        if (type == 'cstr' || type == 'text' || type == 'pstr' || type == 'strC' || type == 'strp')
            SetDirty();
        return true;
    default:
        DebugMessage("CVarnObject::setValue: Unsupported tag");
        return false;
    }
    DebugMessage("CVarnObject::setValue: Wrong tag");
    return false;
}

}  // namespace varn
