/*
 * Keeps the custom colours as text records and turns colour IDs into colour values. The text is
 * what gets stored; SetColorText derives the value from it, and both the record reader and the
 * property setter go through that method, so text and value agree. Lookups by ID answer from the
 * constant tables or from the one program-wide list, which Init opens and Close gives up.
 * GetObjectByColor works the other way, from a value to its record, and can add a record under the
 * list's write lock.
 */
#include "store/CColorObject.h"

#include "foundation/CPooledMemoryMgr.h"
#include "foundation/TextUtilities.h"
#include "store/DebugLog.h"
#include "store/RecordFields.h"
#include "store/StoreStartUp.h"
#include "store/ErrorLog.h"

#include <cctype>
#include <cstring>

namespace varn {

namespace {

constexpr OSErr kColorsCorruptCode = 527;
constexpr int kColorsProblemText = 12;
// A colour text longer than this is cut when a colour is made.
constexpr std::size_t kMaxColorTextLength = 63;

// Built-in colours: the background colour of each index and, as ID
// index + 7, its text colour.
const RGBColor kBackgroundColors[7] = {
    {0.85, 0.95, 0.74, 1.0},   // green
    {0.99, 0.95, 0.70, 1.0},   // yellow
    {0.98, 0.84, 0.64, 1.0},   // orange
    {0.96, 0.68, 0.65, 1.0},   // red
    {0.85, 0.77, 0.91, 1.0},   // purple
    {0.70, 0.83, 0.98, 1.0},   // blue
    {0.82, 0.85, 0.88, 1.0},   // gray
};
const RGBColor kTextColors[7] = {
    {0.66, 0.77, 0.24, 1.0},
    {0.85, 0.73, 0.24, 1.0},
    {0.95, 0.62, 0.29, 1.0},
    {0.84, 0.29, 0.19, 1.0},
    {0.57, 0.45, 0.64, 1.0},
    {0.33, 0.53, 0.78, 1.0},
    {0.50, 0.55, 0.61, 1.0},
};

// Whether the text names a colour the way colorWithHexString reads it: an
// optional '#', blanks, an optional "0x", then at least one hex digit.
bool TextGivesColor(const char* text)
{
    const char* p = text;
    if (*p == '#')
        ++p;
    // The cast matters because isspace is undefined for negative char values, which bytes above
    // 127 can give.
    while (*p != 0 && std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    // The prefix is skipped only when a digit follows it. "#0xF0" is thus judged by its F, while
    // "0x" alone still counts as a colour through its 0.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && HexDigitValue(p[2]) >= 0)
        p += 2;
    return HexDigitValue(*p) >= 0;
}

}  // namespace

CColorObjectList* CColorObjectList::sColorList = nullptr;

// ---------------------------------------------------------------------------
// CColorObject

CColorObject::CColorObject(CVarnObjectList* list) : CVarnObject(list) {}

// Text that names no colour is still kept, so Write gives it back unchanged, but the value is
// cleared; otherwise GetColor would go on returning the colour of the previous text.
void CColorObject::SetColorText(const CString& text)
{
    fColorText = text;
    if (TextGivesColor(fColorText.c_str()))
        fColor = colorWithHexString(fColorText.c_str());
    else
        fColor.reset();
}

// Takes the fields in the order Write puts them: ID, text, value. A change to one method needs the
// same change in the other.
bool CColorObject::Read(char* text, std::int64_t offset, std::int64_t& next)
{
    if (fList == nullptr)
        throw OSErr(kNilPointerErr);
    RecordParser parser(text, false);
    fID = parser.Hex32();
    SetColorText(CString(parser.Text()));
    fValue = std::uint16_t(parser.Hex16());
    // The record has no state field, so each one read counts as live.
    fState = kObjectLive;
    FinishRead(parser, offset, next);
    return true;
}

bool CColorObject::Write(std::FILE* stream)
{
    if (!BeginWrite(stream))
        return false;
    // Fixed-width hexadecimal, which Read takes back with Hex32: ID 20 is written as 00000014.
    PrintRecord(stream, "%08X\t", unsigned(fID));
    PrintTextField(stream, fColorText.c_str());
    PrintRecord(stream, "%04X\t", unsigned(fValue));
    EndWrite(stream);
    return true;
}

bool CColorObject::WriteState(std::FILE*)
{
    return false;
}

// A known key with an unsuitable type breaks out of the switch to the message at the end; unknown
// keys go to the base class, which also serves the common properties.
bool CColorObject::getValue(PropertyKey key, TypeCode type, void* value, std::size_t size) const
{
    if (value == nullptr)
        return false;
    switch (key) {
    case kPropColorText:
        if (!IsStringTypeCode(type))
            break;
        return GetStringValue(fColorText, type, value, size);
    case kPropColorValue:
        if (type != 'shor')
            break;
        // The property is signed but the field is not: a stored FFFF reads as -1, and setValue
        // casts -1 back to FFFF, so no bits are lost.
        return PutValue(std::int16_t(fValue), value, size);
    default:
        return CVarnObject::getValue(key, type, value, size);
    }
    DebugMessage("CColorObject::getValue: Wrong type");
    return false;
}

bool CColorObject::setValue(PropertyKey key, TypeCode type, const void* value)
{
    if (value == nullptr)
        return false;
    switch (key) {
    case kPropColorText: {
        // These two string codes are refused for setting, although getValue passes every string
        // code on to GetStringValue.
        if (!IsStringTypeCode(type) || type == 'stFN' || type == 'strU')
            break;
        CString text;
        text.SetValue(type, value);
        // Goes through SetColorText rather than assigning the field, so that the derived value
        // follows the text.
        SetColorText(text);
        SetDirty();
        return true;
    }
    case kPropColorValue:
        if (type != 'shor')
            break;
        fValue = std::uint16_t(*static_cast<const std::int16_t*>(value));
        SetDirty();
        return true;
    default:
        return CVarnObject::setValue(key, type, value);
    }
    DebugMessage("CColorObject::setValue: Wrong type");
    return false;
}

// ---------------------------------------------------------------------------
// CColorObjectList

CColorObjectList::CColorObjectList(CPooledMemoryMgr* pool) : CVarnObjectList(pool)
{
    SetClassID(kColorClassID);
}

CColorObjectList::~CColorObjectList()
{
    // Closed here, while this kind's own operations still answer.
    CloseAllOpens();
}

CVarnObject* CColorObjectList::NewObject()
{
    return new (this) CColorObject(this);
}

void CColorObjectList::Init(const std::filesystem::path& url)
{
    // A second Init replaces the list, so the earlier one is closed before its pointer is
    // overwritten.
    Close();
    sColorList = new CColorObjectList(gDataFileMemory);
    sColorList->SetURL(url);
    RunStoreStartUp(kColorsProblemText, kColorsCorruptCode, [] { sColorList->IncrementOpenCount(); });
    // Custom colours start above the built-in ones and the clearing ID,
    // whatever the file said or whether it could be read.
    SWriteLock lock(sColorList->getReadWriteMutex());
    // The last ID is only ever raised here: 0 becomes 19, while 42 stays, so that IDs already
    // given out are not used again.
    if (sColorList->GetLastID() < kFirstCustomColorID - 1)
        sColorList->SetLastID(kFirstCustomColorID - 1);
}

void CColorObjectList::Close()
{
    CVarnObjectList::CloseMasterList(sColorList);
}

CColorObjectList* CColorObjectList::GetColorList()
{
    return sColorList;
}

// The result points into a constant table or into the list's own object. The caller must not free
// it, nor keep it past a change of that colour's text or the closing of the list.
const RGBColor* CColorObjectList::GetNSColorForID(std::int32_t id)
{
    // IDs 15 to 19 also come this way and give null unless a record carries such an ID.
    if (id > kLastBuiltInColorID) {
        CColorObjectList* list = sColorList;
        if (list == nullptr)
            return nullptr;
        SReadLock lock(list->getReadWriteMutex());
        auto* color = static_cast<CColorObject*>(list->GetObjectByID(id));
        return color != nullptr ? color->GetColor() : nullptr;
    }
    if (id >= 1 && id <= 7)
        return &kBackgroundColors[id - 1];
    // ID 8 maps to entry 0 and ID 14 to entry 6. Zero and negative IDs match no range and end in
    // null.
    if (id >= 8 && id <= kLastBuiltInColorID)
        return &kTextColors[id - 8];
    return nullptr;
}

const RGBColor* CColorObjectList::GetDefaultColor(int index, bool background)
{
    if (index < 1 || index > 7)
        return nullptr;
    // Index 3 gives the orange pair: the background that ID 3 names, or the text colour that ID 10
    // names.
    return background ? &kBackgroundColors[index - 1] : &kTextColors[index - 1];
}

CColorObject* CColorObjectList::GetObjectByColor(const RGBColor& color, bool create)
{
    CColorObjectList* list = sColorList;
    if (list == nullptr)
        return nullptr;
    // Colours are compared by this text and not by their components, so two values that yield the
    // same text share one record.
    const std::string text = hexStringValue(color);
    // Exclusive, so that two threads picking the same new colour make one.
    SWriteLock lock(list->getReadWriteMutex());
    for (ArrayIndexT i = 1; i <= list->GetCount(); ++i) {
        auto* object = static_cast<CColorObject*>(list->GetObject(i));
        if (object->GetColorText() == text.c_str())
            return object;
    }
    if (!create)
        return nullptr;

    auto* object = new (list) CColorObject(list);
    const std::string cut = text.substr(0, kMaxColorTextLength);
    object->setValue(kPropColorText, 'cstr', cut.c_str());
    try {
        list->BeginAddingObjects();
        list->AddObject(object);
    } catch (...) {
        // The record could not be written: the colour is kept in memory
        // and reaches the file with the next rewrite.
        try {
            // AddObject may fail after the object has already entered the list, so membership is
            // checked first to keep it from being added twice.
            if (list->GetObjectIndex(object) == 0)
                list->AddObjectNoWrite(object);
        } catch (...) {
            // The colour cannot be kept: the caller gets none.
            list->DeallocateVarnObject(object);
            // The object is gone after the call above; null keeps the return below from handing
            // out a dead pointer.
            object = nullptr;
        }
    }
    // Runs after a failed add as well, so that the adding mode begun above is ended. A failure
    // here is only logged, and the caller still gets the colour.
    try {
        list->EndAddingObjects();
        list->CommitChanges(true);
    } catch (...) {
        LogCurrentException("Saving the colours file failed", list->GetURL().filename().string());
    }
    return object;
}

}  // namespace varn
