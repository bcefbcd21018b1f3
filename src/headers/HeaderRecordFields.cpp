#include "headers/HeaderRecordFields.h"

#include "foundation/TextUtilities.h"

#include <cstring>

namespace varn {

char* RecordCursor::Field()
{
    char* tab = std::strchr(fPos, '\t');
    if (!tab)
        ThrowCorrupt();
    *tab = 0;
    char* field = fPos;
    fPos = tab + 1;
    return field;
}

std::uint64_t RecordCursor::Hex(std::size_t maxDigits)
{
    char* field = Field();
    std::uint64_t value = 0;
    if (!ParseHexDigits(field, std::strlen(field), maxDigits, value))
        ThrowCorrupt();
    return value;
}

unsigned char RecordCursor::Char()
{
    char* field = Field();
    if (field[0] == 0)
        ThrowCorrupt();
    return static_cast<unsigned char>(field[0]);
}

bool ParseHexDigits(const char* text, std::size_t length, std::size_t maxDigits, std::uint64_t& value)
{
    if (length == 0 || length > maxDigits || length > 16)
        return false;
    std::uint64_t result = 0;
    for (std::size_t i = 0; i < length; ++i) {
        int digit = HexDigitValue(text[i]);
        if (digit < 0)
            return false;
        result = (result << 4) | std::uint64_t(digit);
    }
    value = result;
    return true;
}

void AppendHex(std::string& out, std::uint64_t value, int digits)
{
    static const char kDigits[] = "0123456789ABCDEF";
    char buffer[16];
    for (int i = digits - 1; i >= 0; --i) {
        buffer[i] = kDigits[value & 0xF];
        value >>= 4;
    }
    out.append(buffer, std::size_t(digits));
}

}  // namespace varn
