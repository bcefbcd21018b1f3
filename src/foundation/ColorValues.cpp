/*
 * Converts colours to and from hexadecimal text and answers fixed colours for flag numbers. A byte
 * read by colorWithHexString comes back unchanged from hexStringValue, since the first divides by
 * 255 and Byte undoes that. Alpha is not part of the text and is read back as 1.
 */
#include "foundation/ColorValues.h"

#include "foundation/TextUtilities.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>

namespace varn {

namespace {

unsigned Byte(double component)
{
    // Just below 256 so that 1.0 gives 255 and every byte keeps its value.
    double scaled = std::clamp(component, 0.0, 1.0) * 255.99998474121094;
    // The conversion truncates: 128 / 255 scales to about 128.5 and gives 128 again.
    return std::min(255u, unsigned(scaled));
}

}  // namespace

std::string hexStringValue(const RGBColor& color)
{
    // '#', six digits and the NUL fill the 8 bytes exactly; Byte never exceeds 255, so two digits
    // are enough for each component.
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", Byte(color.red), Byte(color.green), Byte(color.blue));
    return text;
}

RGBColor colorWithHexString(std::string_view text)
{
    if (!text.empty() && text.front() == '#')
        text.remove_prefix(1);
    // Leading blanks and a "0x" prefix are allowed; too many digits saturate.
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    // The prefix is skipped only when a hexadecimal digit follows it; otherwise the '0' itself is
    // read as the number.
    if (i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
        HexDigitValue(text[i + 2]) >= 0)
        i += 2;
    std::uint64_t v = 0;
    bool any = false;
    for (; i < text.size() && HexDigitValue(text[i]) >= 0; ++i) {
        // v stays within 32 bits, so v * 16 + 15 cannot overflow 64. Short texts fill from the
        // right: "ff" gives 255, pure blue.
        v = std::min<std::uint64_t>(v * 16 + std::uint64_t(HexDigitValue(text[i])), UINT32_MAX);
        any = true;
    }
    if (!any)
        return RGBColor{};
    return RGBColor{double((v >> 16) & 255) / 255.0, double((v >> 8) & 255) / 255.0, double(v & 255) / 255.0, 1.0};
}

RGBColor flagColor(int flag)
{
    switch (flag) {
    case 1: return {1.0, 0.11, 0.0, 1.0};
    case 2: return {1.0, 0.4, 0.1, 1.0};
    case 3: return {0.89, 0.85, 0.09, 1.0};
    case 4: return {0.09, 0.79, 0.1, 1.0};
    case 5: return {0.15, 0.25, 1.0, 1.0};
    case 6: return {0.33, 0.16, 0.78, 1.0};
    case 7: return {0.46, 0.46, 0.46, 1.0};
    default: return {0.0, 0.0, 0.0, 1.0};
    }
}

}  // namespace varn
