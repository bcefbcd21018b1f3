// The common shape of the eleven preference objects of the settings list.
//
// Each object owns a range of fifty preference numbers.  It keeps one typed
// value per number it stores (with the number's initial value and its
// default), answers getValue / getDefaultValue / setValue by number and type
// code, and reads and writes one record of the "Settings" file:
//   "%08X\t%c\t%s\t" (ID, state '0', empty name), then the class's fields in
//   its record order, each followed by a TAB, then a line feed.
// Flags are '0'/'1', 16-bit numbers "%04X" (a negative one sign-extended to
// eight digits), 32-bit numbers and four-character codes "%08X", colours
// three "%04X" fields, strings raw.  Fields added in later file versions are
// read only from files of that version or newer; older records leave them
// at their initial values.
//
// Value forms (as for every persistent object): 'bool' one byte, 'shor'
// std::int16_t, 'long' std::int32_t, 'magn' std::uint32_t, 'cRGB' RGBColor16,
// 'cgfl' double (seconds since 2001-01-01 GMT; kept as a calendar date and
// time of the local time zone), string codes as CVarnObject converts them,
// 'fsrf' std::filesystem::path.
#pragma once

#include "foundation/CString.h"
#include "store/CVarnObject.h"
#include "store/RecordFields.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>

namespace varn {

// The calendar form of 'cgfl' values, in the system's time zone.
struct GregorianDate {
    std::int32_t year = 2001;
    std::uint8_t month = 1;
    std::uint8_t day = 1;
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    double second = 0;
};

// The absolute time of a calendar date of the local zone, and back.
double AbsoluteTimeFromGregorian(const GregorianDate& date);
GregorianDate GregorianFromAbsoluteTime(double seconds);

// One field of a record layout.
struct PrefRecordField {
    enum Form : std::uint8_t {
        kFlag,    // '0' or '1'
        kHex16,   // "%04X", sign-extended when negative
        kHex32,   // "%08X"
        kColor,   // red, green, blue, each "%04X"
        kText,    // raw text
    };
    Form form;
    std::uint32_t number;
    std::int32_t sinceVersion = 0;  // read only from files of this version or newer
};

class CPrefObject : public CVarnObject {
public:
    static constexpr std::uint32_t kNumbersPerObject = 50;

    // The internal marker of string values (any string code reads them).
    static constexpr TypeCode kTextType = 'strC';

    bool Read(char* text, std::int64_t offset, std::int64_t& next) override;
    bool Write(std::FILE* stream) override;
    bool getDefaultValue(PropertyKey key, TypeCode type, void* value, std::size_t size) const override;
    bool getValue(PropertyKey key, TypeCode type, void* value, std::size_t size) const override;
    bool setValue(PropertyKey key, TypeCode type, const void* value) override;

    std::uint32_t FirstNumber() const { return fFirstNumber; }
    const char* ClassName() const { return fClassName; }
    // Whether the class stores a number with a value of its own.
    bool StoresNumber(std::uint32_t number) const;

protected:
    CPrefObject(CVarnObjectList* list, std::int32_t id, std::uint32_t classID, std::uint32_t firstNumber,
                const char* className);

    // How a number's default is found.
    enum class DefaultRule : std::uint8_t { kFixed, kNone, kCurrent };

    // Declaring the stored numbers (in constructors).
    void DeclareFlag(std::uint32_t number, bool initial, bool defaultValue);
    void DeclareFlag(std::uint32_t number, bool value) { DeclareFlag(number, value, value); }
    void DeclareShort(std::uint32_t number, std::int16_t initial, std::int16_t defaultValue);
    void DeclareShort(std::uint32_t number, std::int16_t value) { DeclareShort(number, value, value); }
    void DeclareLong(std::uint32_t number, std::int32_t initial, std::int32_t defaultValue);
    void DeclareLong(std::uint32_t number, std::int32_t value) { DeclareLong(number, value, value); }
    void DeclareCode(std::uint32_t number, std::uint32_t value);
    void DeclareColor(std::uint32_t number, std::uint16_t red, std::uint16_t green, std::uint16_t blue);
    void DeclareText(std::uint32_t number, const char* initial, DefaultRule rule = DefaultRule::kFixed);
    void DeclareDate(std::uint32_t number, const GregorianDate& value);

    // Typed access to stored values, for the classes' own rules.
    std::int32_t IntegerOf(std::uint32_t number) const;
    void SetInteger(std::uint32_t number, std::int32_t value);
    const CString& TextOf(std::uint32_t number) const;
    void SetText(std::uint32_t number, const char* text);
    void SetDate(std::uint32_t number, double absoluteTime);
    void ResetToDefault(std::uint32_t number);

    // The record order of the class's fields.
    virtual std::span<const PrefRecordField> RecordLayout() const = 0;
    // Hooks around reading a record: before it, after the layout's fields
    // (fields of a class's own at the end of the record), after a
    // successful read.
    virtual void BeforeRead() {}
    virtual void ReadTrailingFields(RecordParser&) {}
    virtual void AfterRead(std::int32_t) {}
    virtual void WriteTrailingFields(std::FILE*) {}
    // A class that keeps other records in the rest of its line (after the
    // common prefix) reads that rest itself; offset is its file offset.
    virtual bool TakesRestOfLine() const { return false; }
    virtual void ReadRestOfLine(char*, std::int64_t) {}

    // The file version of the record being read.
    std::int32_t FileVersionOfList() const;

    // Prints "<class>::<operation>: Wrong type" and answers false.
    bool WrongType(const char* operation) const;

private:
    struct Slot {
        TypeCode type = 0;  // 0: not stored by the class
        DefaultRule rule = DefaultRule::kFixed;
        std::int32_t value = 0;
        std::int32_t defaultValue = 0;
        RGBColor16 color{0, 0, 0};
        GregorianDate date;
        CString text;
        CString defaultText;
    };

    Slot* SlotOf(std::uint32_t number);
    const Slot* SlotOf(std::uint32_t number) const;
    Slot& Declare(std::uint32_t number, TypeCode type);
    bool Answer(const Slot& slot, bool asDefault, TypeCode type, void* value, std::size_t size,
                const char* operation) const;
    void ReadField(RecordParser& parser, const PrefRecordField& field);
    void WriteField(std::FILE* stream, const PrefRecordField& field) const;

    std::uint32_t fFirstNumber;
    const char* fClassName;
    Slot fSlots[kNumbersPerObject];
};

}  // namespace varn
