/*
 * Holds typed preference values in a fixed array of slots, one per number, and serves them by
 * number and type code. A derived class declares its slots first; from then on the lookups, the
 * setters and the record code reach them through SlotOf, and a number without a declared slot goes
 * to the base class. Read and Write walk the same RecordLayout, so its order is the order of the
 * fields on disk. Integers, flags and codes share one 32-bit member, while colours, dates and text
 * have members of their own. A successful setValue marks the object dirty, but the protected
 * setters and ResetToDefault do not.
 */
#include "store/CPrefObject.h"

#include "store/CVarnObjectList.h"
#include "store/DebugLog.h"
#include "store/PreferenceDefaults.h"

#include <cmath>
#include <cstring>
#include <ctime>
#include <string>

namespace varn {

double AbsoluteTimeFromGregorian(const GregorianDate& date)
{
    return LocalAbsoluteTime(date.year, date.month, date.day, date.hour, date.minute, date.second);
}

GregorianDate GregorianFromAbsoluteTime(double seconds)
{
    GregorianDate date;
    // Infinity and NaN have no time_t value, so they give the struct's initial date, 2001-01-01
    // 00:00:00, as does a time that localtime_r cannot express.
    if (!std::isfinite(seconds))
        return date;
    // Rounding down rather than toward zero keeps the fraction from 0 up to 1 for times before
    // 2001 too: -0.25 becomes the whole second -1 and the fraction 0.75, which is added back to
    // the seconds below.
    double whole = std::floor(seconds);
    // 978307200 is 2001-01-01 00:00:00 GMT in Unix time, so an absolute time of 0 maps to that
    // instant, which localtime_r then expresses in the local zone.
    std::time_t unix = std::time_t(whole) + std::time_t(978307200);
    std::tm parts{};
    if (!localtime_r(&unix, &parts))
        return date;
    date.year = parts.tm_year + 1900;
    date.month = std::uint8_t(parts.tm_mon + 1);
    date.day = std::uint8_t(parts.tm_mday);
    date.hour = std::uint8_t(parts.tm_hour);
    date.minute = std::uint8_t(parts.tm_min);
    date.second = parts.tm_sec + (seconds - whole);
    return date;
}

// Every slot starts with type 0, so the object stores no number until the derived constructor
// declares some. The class name is kept as a pointer and must outlive the object.
CPrefObject::CPrefObject(CVarnObjectList* list, std::int32_t id, std::uint32_t classID, std::uint32_t firstNumber,
                         const char* className)
    : CVarnObject(list), fFirstNumber(firstNumber), fClassName(className)
{
    fID = id;
    fClassID = classID;
}

// Null means either a number outside the object's fifty or one inside them that was never
// declared. With a first number of 100, the numbers 100 to 149 pass the range test and 150 does
// not.
CPrefObject::Slot* CPrefObject::SlotOf(std::uint32_t number)
{
    if (number < fFirstNumber || number >= fFirstNumber + kNumbersPerObject)
        return nullptr;
    Slot& slot = fSlots[number - fFirstNumber];
    return slot.type != 0 ? &slot : nullptr;
}

const CPrefObject::Slot* CPrefObject::SlotOf(std::uint32_t number) const
{
    return const_cast<CPrefObject*>(this)->SlotOf(number);
}

bool CPrefObject::StoresNumber(std::uint32_t number) const
{
    return SlotOf(number) != nullptr;
}

// The number indexes the slots directly, so it must lie within the object's own range. SlotOf
// cannot be used here, because it answers null until the type is set.
CPrefObject::Slot& CPrefObject::Declare(std::uint32_t number, TypeCode type)
{
    Slot& slot = fSlots[number - fFirstNumber];
    slot.type = type;
    return slot;
}

// The initial value is what a new object holds; the default is what getDefaultValue answers and
// ResetToDefault restores. The two may differ.
void CPrefObject::DeclareFlag(std::uint32_t number, bool initial, bool defaultValue)
{
    Slot& slot = Declare(number, 'bool');
    slot.value = initial ? 1 : 0;
    slot.defaultValue = defaultValue ? 1 : 0;
}

void CPrefObject::DeclareShort(std::uint32_t number, std::int16_t initial, std::int16_t defaultValue)
{
    Slot& slot = Declare(number, 'shor');
    slot.value = initial;
    slot.defaultValue = defaultValue;
}

void CPrefObject::DeclareLong(std::uint32_t number, std::int32_t initial, std::int32_t defaultValue)
{
    Slot& slot = Declare(number, 'long');
    slot.value = initial;
    slot.defaultValue = defaultValue;
}

// The code is kept as a signed integer with the same 32 bits, and Answer converts it back:
// 0x80000000 is held as -2147483648 and comes out as 0x80000000 again.
void CPrefObject::DeclareCode(std::uint32_t number, std::uint32_t value)
{
    Slot& slot = Declare(number, 'magn');
    slot.value = std::int32_t(value);
    slot.defaultValue = std::int32_t(value);
}

void CPrefObject::DeclareColor(std::uint32_t number, std::uint16_t red, std::uint16_t green, std::uint16_t blue)
{
    Slot& slot = Declare(number, 'cRGB');
    slot.color = RGBColor16{red, green, blue};
}

// Only a kFixed text keeps a copy of its default. The other two rules never consult defaultText,
// so it stays empty for them.
void CPrefObject::DeclareText(std::uint32_t number, const char* initial, DefaultRule rule)
{
    Slot& slot = Declare(number, kTextType);
    slot.text = initial;
    slot.rule = rule;
    if (rule == DefaultRule::kFixed)
        slot.defaultText = initial;
}

void CPrefObject::DeclareDate(std::uint32_t number, const GregorianDate& value)
{
    Slot& slot = Declare(number, 'cgfl');
    slot.date = value;
}

std::int32_t CPrefObject::IntegerOf(std::uint32_t number) const
{
    const Slot* slot = SlotOf(number);
    return slot ? slot->value : 0;
}

void CPrefObject::SetInteger(std::uint32_t number, std::int32_t value)
{
    if (Slot* slot = SlotOf(number))
        slot->value = value;
}

const CString& CPrefObject::TextOf(std::uint32_t number) const
{
    // The result is a reference, so a number without a slot needs a string that outlives the call;
    // all such calls share this one.
    static const CString kEmpty;
    const Slot* slot = SlotOf(number);
    return slot ? slot->text : kEmpty;
}

void CPrefObject::SetText(std::uint32_t number, const char* text)
{
    if (Slot* slot = SlotOf(number))
        slot->text = text;
}

void CPrefObject::SetDate(std::uint32_t number, double absoluteTime)
{
    if (Slot* slot = SlotOf(number))
        slot->date = GregorianFromAbsoluteTime(absoluteTime);
}

// Colours, dates and texts whose rule is not kFixed keep their current value, since no separate
// default is held for them.
void CPrefObject::ResetToDefault(std::uint32_t number)
{
    Slot* slot = SlotOf(number);
    if (!slot)
        return;
    slot->value = slot->defaultValue;
    if (slot->type == kTextType && slot->rule == DefaultRule::kFixed)
        slot->text = slot->defaultText;
}

bool CPrefObject::WrongType(const char* operation) const
{
    DebugMessage(std::string(fClassName) + "::" + operation + ": Wrong type");
    return false;
}

bool CPrefObject::Answer(const Slot& slot, bool asDefault, TypeCode type, void* value, std::size_t size,
                         const char* operation) const
{
    // A string slot answers to any string code, but every other slot demands its exact type: a
    // 'shor' value asked for as 'long' is refused, not widened.
    if (slot.type == kTextType ? !IsStringTypeCode(type) : type != slot.type)
        return WrongType(operation);
    const std::int32_t number = asDefault ? slot.defaultValue : slot.value;
    switch (slot.type) {
    case 'bool': return PutValue(std::uint8_t(number != 0), value, size);
    case 'shor': return PutValue(std::int16_t(number), value, size);
    case 'long': return PutValue(number, value, size);
    case 'magn': return PutValue(std::uint32_t(number), value, size);
    // Colours and dates have no default of their own, so getDefaultValue answers the current one.
    case 'cRGB': return PutValue(slot.color, value, size);
    case 'cgfl': return PutValue(AbsoluteTimeFromGregorian(slot.date), value, size);
    case kTextType:
        // A kNone text has no default to give and a kFixed one answers its stored default. A
        // kCurrent text falls through to the current text below.
        if (asDefault) {
            if (slot.rule == DefaultRule::kNone)
                return false;
            if (slot.rule == DefaultRule::kFixed)
                return GetStringValue(slot.defaultText, type, value, size);
        }
        return GetStringValue(slot.text, type, value, size);
    default: return false;
    }
}

bool CPrefObject::getValue(PropertyKey key, TypeCode type, void* value, std::size_t size) const
{
    if (value == nullptr)
        return false;
    const Slot* slot = SlotOf(key);
    if (!slot)
        return CVarnObject::getValue(key, type, value, size);
    return Answer(*slot, false, type, value, size, "getValue");
}

bool CPrefObject::getDefaultValue(PropertyKey key, TypeCode type, void* value, std::size_t size) const
{
    if (value == nullptr)
        return false;
    const Slot* slot = SlotOf(key);
    if (!slot)
        return CVarnObject::getDefaultValue(key, type, value, size);
    return Answer(*slot, true, type, value, size, "getDefaultValue");
}

bool CPrefObject::setValue(PropertyKey key, TypeCode type, const void* value)
{
    if (value == nullptr)
        return false;
    Slot* slot = SlotOf(key);
    if (!slot)
        return CVarnObject::setValue(key, type, value);
    // The type is checked before anything is stored, so a refused call leaves both the value and
    // the dirty mark as they were.
    if (slot->type == kTextType) {
        if (type != 'cstr' && type != 'text' && type != 'pstr' && type != 'strC' && type != 'strp')
            return WrongType("setValue");
        slot->text.SetValue(type, value);
    } else {
        if (type != slot->type)
            return WrongType("setValue");
        switch (slot->type) {
        // Any non-zero byte is stored as 1.
        case 'bool': slot->value = *static_cast<const std::uint8_t*>(value) != 0 ? 1 : 0; break;
        case 'shor': slot->value = *static_cast<const std::int16_t*>(value); break;
        case 'long': slot->value = *static_cast<const std::int32_t*>(value); break;
        case 'magn': slot->value = std::int32_t(*static_cast<const std::uint32_t*>(value)); break;
        case 'cRGB': slot->color = *static_cast<const RGBColor16*>(value); break;
        case 'cgfl': slot->date = GregorianFromAbsoluteTime(*static_cast<const double*>(value)); break;
        default: return WrongType("setValue");
        }
    }
    SetDirty();
    return true;
}

std::int32_t CPrefObject::FileVersionOfList() const
{
    return fList ? fList->GetFileVersion() : 0;
}

void CPrefObject::ReadField(RecordParser& parser, const PrefRecordField& field)
{
    Slot* slot = SlotOf(field.number);
    if (!slot)
        throw OSErr(kNilPointerErr);  // a layout naming a number the class does not store
    switch (field.form) {
    case PrefRecordField::kFlag: slot->value = parser.Flag() ? 1 : 0; break;
    case PrefRecordField::kHex16:
        // Negative values were written sign-extended: take the low 16 bits.
        slot->value = std::int16_t(std::uint16_t(std::uint32_t(parser.Hex32())));
        break;
    case PrefRecordField::kHex32: {
        const std::int32_t v = parser.Hex32();
        // A 16-bit value may also sit in a 32-bit field. It is narrowed so that the slot stays
        // within the range of its type: 00012345 becomes 0x2345, or 9029.
        slot->value = slot->type == 'shor' ? std::int32_t(std::int16_t(v)) : v;
        break;
    }
    case PrefRecordField::kColor: {
        // Each component is read in a statement of its own, which fixes the order as red, green,
        // blue, the order WriteField prints them in.
        auto component = [&parser] { return std::uint16_t(std::uint32_t(parser.Hex32())); };
        slot->color.red = component();
        slot->color.green = component();
        slot->color.blue = component();
        break;
    }
    case PrefRecordField::kText: slot->text = parser.Text(); break;
    }
}

void CPrefObject::WriteField(std::FILE* stream, const PrefRecordField& field) const
{
    const Slot* slot = SlotOf(field.number);
    if (!slot)
        throw OSErr(kNilPointerErr);
    switch (field.form) {
    case PrefRecordField::kFlag: PrintRecord(stream, "%c\t", slot->value ? '1' : '0'); break;
    case PrefRecordField::kHex16:
        // Printed from a sign-extended int, as these records always were.
        PrintRecord(stream, "%04X\t", unsigned(int(std::int16_t(slot->value))));
        break;
    case PrefRecordField::kHex32: PrintRecord(stream, "%08X\t", unsigned(slot->value)); break;
    case PrefRecordField::kColor:
        PrintRecord(stream, "%04X\t%04X\t%04X\t", unsigned(slot->color.red), unsigned(slot->color.green),
                    unsigned(slot->color.blue));
        break;
    case PrefRecordField::kText: PrintTextField(stream, slot->text.c_str()); break;
    }
}

bool CPrefObject::Read(char* text, std::int64_t offset, std::int64_t& next)
{
    if (fList == nullptr)
        throw OSErr(kNilPointerErr);
    BeforeRead();
    const std::int32_t version = FileVersionOfList();
    const std::int32_t ownID = fID;
    RecordParser parser(text, false);
    ReadIDAndState(parser);
    // The object keeps the ID of its table row whatever the record says.
    fID = ownID;
    if (fState != kObjectLive) {
        // The state is set back to live before the throw, so a bad record does not leave the
        // object in memory with the state it carried.
        fState = kObjectLive;
        throw OSErr(kCorruptErr);
    }
    char* name = parser.Text();
    if (TakesRestOfLine()) {
        // The rest starts just past the end of the name. With the eight-digit ID, the
        // one-character state and an empty name, each followed by its separator, that is 12 bytes
        // into the record.
        char* rest = name + std::strlen(name) + 1;
        // Measured before ReadRestOfLine gets the text, because that method receives a writable
        // buffer and may change it.
        const std::size_t restLength = std::strlen(rest);
        ReadRestOfLine(rest, offset + (rest - text));
        fFileOffset = offset;
        // The last 1 steps over the line's end. A record at offset 1000 whose rest starts at byte
        // 12 and is 30 bytes long puts the next one at 1043.
        next = offset + (rest - text) + std::int64_t(restLength) + 1;
    } else {
        for (const PrefRecordField& field : RecordLayout())
            if (version >= field.sinceVersion)
                ReadField(parser, field);
        ReadTrailingFields(parser);
        FinishRead(parser, offset, next);
    }
    // Reached only when nothing above has thrown, so a derived class can count on a completely
    // read record here.
    AfterRead(version);
    return true;
}

bool CPrefObject::Write(std::FILE* stream)
{
    if (stream == nullptr)
        throw OSErr(kNilPointerErr);
    if (!BeginWrite(stream))
        return false;
    WriteIDAndState(stream);
    PrintTextField(stream, fName.c_str());
    // Unlike Read, this takes no account of sinceVersion: every field of the layout is written, in
    // the current form of the record.
    for (const PrefRecordField& field : RecordLayout())
        WriteField(stream, field);
    WriteTrailingFields(stream);
    EndWrite(stream);
    return true;
}

}  // namespace varn
