#include "headers/HeaderRecordFields.h"

#include "foundation/TextUtilities.h"

#include <array>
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
    // One pass over the digits up to the tab: a field without its tab, an
    // empty one, one with more than maxDigits (or 16) digits or with any
    // other character is corrupt.
    static constexpr auto kValues = [] {
        std::array<std::int8_t, 256> values{};
        values.fill(-1);
        for (int c = 0; c < 10; ++c)
            values[std::size_t('0' + c)] = std::int8_t(c);
        for (int c = 0; c < 6; ++c) {
            values[std::size_t('A' + c)] = std::int8_t(10 + c);
            values[std::size_t('a' + c)] = std::int8_t(10 + c);
        }
        return values;
    }();
    const std::size_t limit = maxDigits < 16 ? maxDigits : 16;
    char* at = fPos;
    std::uint64_t value = 0;
    for (;; ++at) {
        const std::int8_t digit = kValues[static_cast<unsigned char>(*at)];
        if (digit < 0)
            break;
        value = (value << 4) | std::uint64_t(digit);
    }
    const std::size_t length = std::size_t(at - fPos);
    if (*at != '\t' || length == 0 || length > limit)
        ThrowCorrupt();
    *at = 0;
    fPos = at + 1;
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
