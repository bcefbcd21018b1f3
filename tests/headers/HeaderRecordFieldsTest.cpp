// The check that a record's fixed fields, as read, are the prefix a header
// writes: against the byte-by-byte comparison it replaced, kept here, for
// lines that differ from the prefix anywhere, in any way, or not at all.
// The reading of the fixed fields sixteen bytes at a time: against the
// reading digit by digit of before, kept here, for the same kinds of
// lines.
#include "foundation/TextUtilities.h"
#include "headers/HeaderRecordFields.h"
#include "headers/HeaderTypes.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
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

// The reading of the fixed fields one digit at a time, as it was.
template <int digits>
std::uint64_t DigitByDigit(const char* text, unsigned& bad)
{
    std::uint64_t value = 0;
    for (int i = 0; i < digits; ++i) {
        const int digit = HexDigitValue(text[i]);
        bad |= digit < 0 ? 1u : 0u;
        value = (value << 4) | std::uint64_t(digit & 0xF);
    }
    bad |= text[digits] == '\t' ? 0u : 1u;
    return value;
}

bool ReadDigitByDigit(const char* line, FixedRecordPrefix& out)
{
    if (::strnlen(line, 129) < 129)
        return false;
    unsigned bad = 0;
    const char* at = line;
    out.id = std::uint32_t(DigitByDigit<8>(at, bad));
    at += 9;
    out.articleNumber = DigitByDigit<16>(at, bad);
    at += 17;
    for (std::uint32_t& number : out.numbers) {
        number = std::uint32_t(DigitByDigit<8>(at, bad));
        at += 9;
    }
    out.score = std::uint16_t(DigitByDigit<4>(at, bad));
    at += 5;
    out.partCount = std::uint16_t(DigitByDigit<4>(at, bad));
    at += 5;
    out.refsLength = std::uint16_t(DigitByDigit<4>(at, bad));
    at += 5;
    if (bad != 0)
        return false;
    for (unsigned char& flag : out.flags) {
        if (at[0] == 0 || at[0] == '\t' || at[1] != '\t')
            return false;
        flag = static_cast<unsigned char>(at[0]);
        at += 2;
    }
    return true;
}

TEST(ReadFixedRecordPrefix, ReadsAsDigitByDigit)
{
    // Bytes next to the digits' ranges, of both cases, and others.
    const std::string near = "/09:@AFG`afg\t \x7f\x80\xb0\xc1\xe6\xff";
    const std::string hex = "0123456789ABCDEFabcdef";
    std::mt19937 random(23);
    std::size_t read = 0;
    for (int round = 0; round < 40000; ++round) {
        // A written prefix with random digits of either case and random
        // one-character fields, then the texts behind it.
        std::string line = WrittenPrefix();
        for (char& c : line)
            if (c != '\t' && &c < line.data() + 113)
                c = hex[random() % hex.size()];
        for (std::size_t at = 113; at < 129; at += 2)
            line[at] = char(0x21 + random() % 0x5E);
        line += "Poster\tSubject\t \t<id@x>\t";
        const unsigned changes = round % 3 == 0 ? 0 : 1 + random() % 2;
        for (unsigned c = 0; c < changes; ++c) {
            const std::size_t at = random() % 131;
            switch (random() % 4) {
            case 0: line[at] = near[random() % near.size()]; break;
            case 1: line[at] = '\t'; break;
            case 2: line[at] = 0; break;
            default: line[at] = char(random() % 256); break;
            }
        }
        SCOPED_TRACE("round " + std::to_string(round) + ": " + line.substr(0, 131));
        FixedRecordPrefix expected;
        FixedRecordPrefix got;
        const bool ok = ReadDigitByDigit(line.c_str(), expected);
        ASSERT_EQ(ReadFixedRecordPrefix(line.c_str(), got), ok);
        if (!ok)
            continue;
        ++read;
        ASSERT_EQ(got.id, expected.id);
        ASSERT_EQ(got.articleNumber, expected.articleNumber);
        for (std::size_t i = 0; i < 8; ++i) {
            ASSERT_EQ(got.numbers[i], expected.numbers[i]) << i;
            ASSERT_EQ(got.flags[i], expected.flags[i]) << i;
        }
        ASSERT_EQ(got.score, expected.score);
        ASSERT_EQ(got.partCount, expected.partCount);
        ASSERT_EQ(got.refsLength, expected.refsLength);
    }
    // Both answers came up often.
    EXPECT_GT(read, 13000u);
    EXPECT_LT(read, 30000u);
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
