// Fields of the object-store records: TAB-separated fields with numbers in
// upper-case hexadecimal, flags '0'/'1' and raw texts.  A line record ends
// with a TAB and the line break ("\t\n"); an embedded record, written inside
// its parent's line, ends with an empty field ("\t\t").
#pragma once

#include "foundation/VarnTypes.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace varn {

// Hexadecimal fields.  Every character must be a hex digit (lower case is
// accepted); an empty text, a stray character or more digits than the
// field holds (8 for hexstring, 16 for hexstring_64) throws kCorruptErr.
// hexstring answers the unsigned 32-bit value ("FFFFFFFF" is 4294967295;
// callers narrow it to the field's type).
std::int64_t hexstring(const char* text);
std::int64_t hexstring_64(const char* text);

// Parses one record in place: each field is cut at its TAB by writing a NUL
// there.  Any missing TAB, bad number or bad flag throws kCorruptErr.
class RecordParser {
public:
    // text is NUL-terminated.  A line record is the whole line without its
    // line break; an embedded record starts at text and ends at its empty
    // field, with more records or the end of the line after it.
    RecordParser(char* text, bool embedded);

    char* Text();                 // a raw text field
    std::int32_t Hex32();         // "%08X"
    std::int16_t Hex16();         // "%04X"
    std::int64_t Hex64();         // up to sixteen digits
    std::uint8_t State();         // '0' live or '1' deleted
    bool Flag();                  // '0' or '1'

    // True when the record ends here (a line record: nothing follows; an
    // embedded record: its empty field follows), for records whose later
    // fields are optional.
    bool AtEnd() const;
    // Checks the end of the record: nothing may follow a line record's last
    // field; an embedded record's empty field is consumed.
    void End();

    // Where the next field starts: an owner of embedded lists hands the rest
    // of its line, from here, to them.
    char* Position() const { return fPos; }

    // Bytes of the record from its start up to and including its end (the
    // line break of a line record, the second TAB of an embedded record);
    // valid after End.
    std::size_t Length() const;

private:
    char* fStart;
    char* fPos;
    bool fEmbedded;
};

// Printing.  Each throws kWriteErr when the stream refuses the bytes.
void PrintRecord(std::FILE* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));
// A text field followed by its TAB.  Bytes below 32 (TAB, CR, LF and the
// other controls) are written as blanks, so no text can break a record
// whatever path it took into memory.
void PrintTextField(std::FILE* stream, const char* text);
void PrintChar(std::FILE* stream, char c);

}  // namespace varn
