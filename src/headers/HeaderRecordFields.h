// Reading and writing the fields of a header record: tab-separated
// upper-case hexadecimal numbers, single state characters and texts.  A
// field without its tab, an empty number or a digit that is not
// hexadecimal makes the record corrupt ('corr').
#pragma once

#include "foundation/VarnTypes.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace varn {

class RecordCursor {
public:
    explicit RecordCursor(char* line) : fStart(line), fPos(line) {}

    // The next field up to its tab (which becomes a NUL).
    char* Field();
    // A hexadecimal field of 1 to maxDigits digits.
    std::uint64_t Hex(std::size_t maxDigits);
    std::uint32_t Hex32() { return std::uint32_t(Hex(8)); }
    // The first character of a one-character field.
    unsigned char Char();
    // Where the cursor stands, from the start of the line.
    std::size_t Offset() const { return std::size_t(fPos - fStart); }
    char* Position() const { return fPos; }
    void SetPosition(char* position) { fPos = position; }

private:
    char* fStart;
    char* fPos;
};

// The value of a text of hexadecimal digits (either case); false for an
// empty text, more than maxDigits digits or any other character.
bool ParseHexDigits(const char* text, std::size_t length, std::size_t maxDigits, std::uint64_t& value);

// Appends exactly digits upper-case hexadecimal digits of value.
void AppendHex(std::string& out, std::uint64_t value, int digits);

[[noreturn]] inline void ThrowCorrupt()
{
    throw OSErr(kCorruptErr);
}

}  // namespace varn
