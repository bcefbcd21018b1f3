// Colours as plain values, and the colour helpers the views and the
// preferences share: hexadecimal texts and the flag colours.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace varn {

// Components from 0 to 1.
struct RGBColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    friend bool operator==(const RGBColor&, const RGBColor&) = default;
};

// '#' and six lower-case hexadecimal digits, e.g. "#ff8000".
std::string hexStringValue(const RGBColor& color);

// Reads "#rrggbb" (the '#' optional) as a hexadecimal number; opaque black
// when no number can be read.
RGBColor colorWithHexString(std::string_view text);

// The colour of flags 1 to 7 (red, orange, yellow, green, blue, purple,
// grey); black for any other number.
RGBColor flagColor(int flag);

}  // namespace varn
