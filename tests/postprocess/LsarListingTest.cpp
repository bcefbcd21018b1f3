// The readers of lsar's listings take sizes and offsets of any magnitude
// and sign without undefined behaviour, clamped into 0 ... INT64_MAX.
#include "postprocess/unrar/LsarListing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace varn::unrar {
namespace {

// Each number is spliced into a small listing twice, as an entry's size and as a part's offset,
// and both must come back clamped the same way. The JSON reader also gets signs and exponents, the
// long listing's reader digits only. Every listing holds one entry with one offset, and those
// counts are asserted before the elements are read.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

struct NumberCase {
    const char* text;
    std::int64_t expected;
};

// 9223372036854775808 is one above the largest 64-bit value and -9223372036854775809 one below the
// smallest, so neither fits the result type unclamped.
const NumberCase kNumbers[] = {
    {"0", 0},
    {"12345", 12345},
    {"9223372036854775807", kMax},
    {"9223372036854775808", kMax},
    {"99999999999999999999999999999", kMax},
    {"1e300", kMax},
    {"-1", 0},
    {"-1e300", 0},
    {"-9223372036854775809", 0},
};

TEST(LsarListing, JsonSizesAndOffsetsAreClamped)
{
    for (const NumberCase& test : kNumbers) {
        SCOPED_TRACE(test.text);
        const std::string number = test.text;
        const Listing listing = ParseListing(
            R"({"lsarContents":[{"XADFileName":"a","XADFileSize":)" + number +
            R"(,"XADSolidObject":[{"Parts":[{"Offset":)" + number + R"(}]}]}]})");
        // A number out of range must not make the whole listing count as unreadable.
        ASSERT_TRUE(listing.parsed);
        ASSERT_EQ(listing.entries.size(), 1u);
        EXPECT_EQ(listing.entries[0].size, test.expected);
        ASSERT_EQ(listing.entries[0].offsets.size(), 1u);
        EXPECT_EQ(listing.entries[0].offsets[0], test.expected);
    }
}

TEST(LsarListing, LongListingSizesAndOffsetsAreClamped)
{
    // The long listing gives digits only; a sign or exponent ends them.
    const NumberCase numbers[] = {
        {"12345", 12345},
        {"9223372036854775807", kMax},
        {"9223372036854775808", kMax},
        {"99999999999999999999999999999", kMax},
    };
    for (const NumberCase& test : numbers) {
        SCOPED_TRACE(test.text);
        const std::string number = test.text;
        // The text says "1 KB" whatever the number, so the size must come from the parentheses,
        // and InputSize must not add a second offset.
        const Listing listing = ParseLongListing({"a", "  Name:  a", "  Size:  1 KB (" + number + " bytes)",
                                                  "  Parts: Offset: " + number + ", InputSize: 3"});
        ASSERT_EQ(listing.entries.size(), 1u);
        EXPECT_EQ(listing.entries[0].size, test.expected);
        ASSERT_EQ(listing.entries[0].offsets.size(), 1u);
        EXPECT_EQ(listing.entries[0].offsets[0], test.expected);
    }
}

}  // namespace
}  // namespace varn::unrar
