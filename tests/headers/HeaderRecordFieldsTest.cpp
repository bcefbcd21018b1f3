// The check that a record's fixed fields, as read, are the prefix a header
// writes: against the byte-by-byte comparison it replaced, kept here, for
// lines that differ from the prefix anywhere, in any way, or not at all.
#include "headers/HeaderRecordFields.h"
#include "headers/HeaderTypes.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace varn::test {
namespace {

bool ByteByByte(const char* line, std::string_view prefix)
{
    if (prefix.size() != kRecordFixedLength)
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (line[i] != prefix[i] && !(line[i] == 0 && prefix[i] == '\t'))
            return false;
    return true;
}

// A prefix as a header writes it: hexadecimal fields and one-character
// fields, each followed by its TAB.
std::string WrittenPrefix()
{
    std::string prefix = "0000002A\t00000000000F4240\t";
    for (int field = 0; field < 8; ++field)
        prefix += "0000" + std::to_string(1000 + field) + "\t";
    prefix += "0001\t0000\t002C\t";
    for (char flag : {'2', '0', 'A', '0', '0', '0', '0', '1'})
        prefix += std::string(1, flag) + "\t";
    return prefix;
}

TEST(FixedPrefixAsRead, AnswersAsTheByteByByteComparison)
{
    const std::string prefix = WrittenPrefix();
    ASSERT_EQ(prefix.size(), kRecordFixedLength);
    std::mt19937 random(17);
    std::size_t matches = 0;
    for (int round = 0; round < 20000; ++round) {
        // The record: the prefix and the texts behind it.
        std::string line = prefix + "Poster\tSubject\t \t<id@x>\t";
        // Some of its TABs made NULs by the reading, and now and then a
        // few bytes changed: to a NUL, a TAB, a byte off by one.
        const unsigned nulRate = random() % 3;
        for (std::size_t i = 0; i < prefix.size(); ++i)
            if (line[i] == '\t' && nulRate > 0 && random() % nulRate == 0)
                line[i] = 0;
        const unsigned changes = round % 4 == 0 ? 0 : random() % 3;
        for (unsigned c = 0; c < changes; ++c) {
            const std::size_t at = random() % prefix.size();
            switch (random() % 4) {
            case 0: line[at] = 0; break;
            case 1: line[at] = '\t'; break;
            case 2: line[at] = char(line[at] + 1); break;
            default: line[at] = char(random() % 256); break;
            }
        }
        const bool expected = ByteByByte(line.c_str(), prefix);
        matches += expected;
        SCOPED_TRACE("round " + std::to_string(round));
        for (std::size_t readable : {std::size_t(0), std::size_t(100), prefix.size(), line.size()})
            ASSERT_EQ(FixedPrefixAsRead(line.c_str(), readable, prefix), expected) << "readable " << readable;
    }
    // Both answers came up often.
    EXPECT_GT(matches, 4000u);
    EXPECT_LT(matches, 16000u);
}

TEST(FixedPrefixAsRead, APrefixOfAnotherLengthIsNeverAsRead)
{
    const std::string prefix = WrittenPrefix();
    for (const std::string& other : {prefix.substr(1), prefix + "0\t", std::string()}) {
        const std::string line = other + std::string(200, 'x');
        EXPECT_FALSE(FixedPrefixAsRead(line.c_str(), line.size(), other));
    }
}

}  // namespace
}  // namespace varn::test
