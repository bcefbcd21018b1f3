/*
 * Keeps word-service entries as objects that load from and save to tab-separated records, and
 * exposes their values by numeric property key. Reading and writing must go through the fields in
 * the same order, which is not key order: the two texts come last. Keys outside 7500-7506 fall
 * through to the base class. One shared list creates the entries; Init needs the settings list to
 * exist already, and Dispose ends the shared list's life.
 */
#include "store/CWSObject.h"

#include "store/CPreferenceObjectList.h"
#include "store/DebugLog.h"
#include "store/RecordFields.h"

namespace varn {

CWSObjectList* CWSObjectList::sWordServices = nullptr;

namespace {

// Returns false so that a getter or setter can report the mismatch and fail in one expression.
bool WrongType(const char* operation)
{
    DebugMessage(std::string("CPrefObjectWS::") + operation + ": Wrong type");
    return false;
}

// Accepts both written forms of a 16-bit value: FFFFFFFE and FFFE each give -2. The unsigned steps
// drop the upper half before the sign is applied.
std::int16_t LowHalf(std::int32_t value)
{
    return std::int16_t(std::uint16_t(std::uint32_t(value)));
}

}  // namespace

CWSObject::CWSObject(CVarnObjectList* list) : CVarnObject(list)
{
    fClassID = kClassID;
}

bool CWSObject::Read(char* text, std::int64_t offset, std::int64_t& next)
{
    if (fList == nullptr)
        throw OSErr(kNilPointerErr);
    RecordParser parser(text, true);
    ReadIDAndState(parser);
    fName = parser.Text();
    for (std::int16_t& value : fShort)
        value = LowHalf(parser.Hex32());
    for (std::uint32_t& value : fLong)
        value = std::uint32_t(parser.Hex32());
    for (CString& value : fText)
        value = parser.Text();
    return FinishRead(parser, offset, next);
}

bool CWSObject::Write(std::FILE* stream)
{
    if (stream == nullptr)
        throw OSErr(kNilPointerErr);
    if (!BeginWrite(stream))
        return false;
    WriteIDAndState(stream);
    PrintTextField(stream, fName.c_str());
    // "%04X" of a sign-extended value: eight digits for a negative one.
    PrintRecord(stream, "%04X\t%04X\t%04X\t%08X\t%08X\t", unsigned(int(fShort[0])), unsigned(int(fShort[1])),
                unsigned(int(fShort[2])), unsigned(fLong[0]), unsigned(fLong[1]));
    PrintTextField(stream, fText[0].c_str());
    PrintTextField(stream, fText[1].c_str());
    EndWrite(stream);
    return true;
}

bool CWSObject::getValue(PropertyKey key, TypeCode type, void* value, std::size_t size) const
{
    if (value == nullptr)
        return false;
    switch (key) {
    case 7500:
    case 7501:
    case 7502: return type == 'shor' ? PutValue(fShort[key - 7500], value, size) : WrongType("getValue");
    case 7503:
    case 7504:
        return IsStringTypeCode(type) ? GetStringValue(fText[key - 7503], type, value, size) : WrongType("getValue");
    case 7505:
    case 7506: return type == 'magn' ? PutValue(fLong[key - 7505], value, size) : WrongType("getValue");
    default: return CVarnObject::getValue(key, type, value, size);
    }
}

// A null value or a wrong type returns before anything is stored, so the entry is neither altered
// nor marked dirty.
bool CWSObject::setValue(PropertyKey key, TypeCode type, const void* value)
{
    if (value == nullptr)
        return false;
    switch (key) {
    case 7500:
    case 7501:
    case 7502:
        if (type != 'shor')
            return WrongType("setValue");
        // The key offset is the array index: 7502 - 7500 selects fShort[2].
        fShort[key - 7500] = *static_cast<const std::int16_t*>(value);
        break;
    case 7503:
    case 7504:
        if (type != 'cstr' && type != 'text' && type != 'pstr' && type != 'strC' && type != 'strp')
            return WrongType("setValue");
        fText[key - 7503].SetValue(type, value);
        break;
    case 7505:
    case 7506:
        if (type != 'magn')
            return WrongType("setValue");
        fLong[key - 7505] = *static_cast<const std::uint32_t*>(value);
        break;
    // Returns directly, so the SetDirty below covers just the keys handled here.
    default: return CVarnObject::setValue(key, type, value);
    }
    SetDirty();
    return true;
}

CWSObjectList::CWSObjectList(CVarnObjectList* host) : CEmbeddedObjectList(host)
{
    SetClassID(CWSObject::kClassID);
}

CVarnObject* CWSObjectList::NewObject()
{
    return new (this) CWSObject(this);
}

// May be called again: the existing list is kept and only its owner is looked up and set anew.
void CWSObjectList::Init()
{
    CPreferenceObjectList* host = CPreferenceObjectList::sPreferences;
    if (!host)
        throw OSErr(kNilPointerErr);
    if (!sWordServices)
        sWordServices = new CWSObjectList(host);
    sWordServices->SetOwner(CPreferenceObjectList::GetObject(10));
}

void CWSObjectList::Dispose()
{
    delete sWordServices;
    // Clearing the pointer makes a second Dispose harmless and lets Init build a new list.
    sWordServices = nullptr;
}

}  // namespace varn
