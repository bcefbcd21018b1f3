/*
 * Checks the conversion between hex texts and colors with components from 0 to 1, and the fixed
 * colors for flags 1 to 7, with opaque black for the numbers tried outside that range.
 */
#include "foundation/ColorValues.h"

#include <gtest/gtest.h>

using namespace varn;

TEST(ColorValues, HexTextsRoundTrip)
{
    RGBColor orange = colorWithHexString("#FF8000");
    EXPECT_DOUBLE_EQ(orange.red, 1.0);
    EXPECT_DOUBLE_EQ(orange.green, 128.0 / 255.0);
    EXPECT_DOUBLE_EQ(orange.blue, 0.0);
    EXPECT_DOUBLE_EQ(orange.alpha, 1.0);
    EXPECT_EQ(hexStringValue(orange), "#ff8000");

    // Digits are read as one number, so "#fff" is 0x000fff and no shorthand for white. A value
    // that is too large ends up white.
    const std::pair<const char*, const char*> cases[] = {
        {"00ff7f", "#00ff7f"}, {"#0x102030", "#102030"}, {"  #abc", "#000000"}, {"#fff", "#000fff"},
        {"garbage", "#000000"}, {"", "#000000"},          {"#123456789", "#ffffff"},
    };
    for (auto [text, hex] : cases)
        EXPECT_EQ(hexStringValue(colorWithHexString(text)), hex) << text;
    // Components are clamped, then rounded: 0.999 * 255 = 254.7 gives ff.
    EXPECT_EQ(hexStringValue({1.5, -0.5, 0.999, 1}), "#ff00ff");
}

TEST(ColorValues, FlagColors)
{
    const std::pair<int, RGBColor> cases[] = {
        {1, {1.0, 0.11, 0.0, 1}},   {2, {1.0, 0.4, 0.1, 1}},   {3, {0.89, 0.85, 0.09, 1}},
        {4, {0.09, 0.79, 0.1, 1}},  {5, {0.15, 0.25, 1.0, 1}}, {6, {0.33, 0.16, 0.78, 1}},
        {7, {0.46, 0.46, 0.46, 1}}, {0, {0, 0, 0, 1}},         {8, {0, 0, 0, 1}},
        {-1, {0, 0, 0, 1}},
    };
    for (auto [flag, color] : cases)
        EXPECT_EQ(flagColor(flag), color) << flag;
}
