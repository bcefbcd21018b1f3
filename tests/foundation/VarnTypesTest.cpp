/*
 * Pins four-character codes to big-endian order: 'n', 0x6E, comes highest.
 */
#include "foundation/VarnTypes.h"

#include <gtest/gtest.h>

TEST(VarnTypes, FourCharCodesAreBigEndian)
{
    EXPECT_EQ(FourCharCode("nilP"), 0x6E696C50u);
    EXPECT_EQ(OSType('corr'), FourCharCode("corr"));
}
