/*
 * Holds UInternet's text helpers to exact results on small fixed inputs, from header fields and
 * message bodies to address lists, digests and SMTP lines. Searches answer with positions in the
 * caller's own text, which the tests turn into substrings or differences. A body position of 0
 * means that no body was found.
 */
#include "subjects/UInternet.h"

#include "foundation/LArray.h"
#include "foundation/TDynamicBuffer.h"
#include "foundation/TStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace varn {
namespace {

TEST(UInternet, FindField)
{
    // A field runs from its name through its continuation lines to the last CR LF. "From: a@b" and
    // its line end take 9 + 2 characters, hence offset 11 below.
    const char* header = "From: a@b\r\nSUBJECT: x\r\n y\r\nDate: today\r\n";
    long offset = -1;
    long length = -1;
    ASSERT_TRUE(UInternet::FindField("Subject", header, &offset, &length));
    EXPECT_EQ(offset, 11);
    EXPECT_EQ(std::string(header + offset, std::size_t(length)), "SUBJECT: x\r\n y\r\n");
    ASSERT_TRUE(UInternet::FindField("date", header, &offset, &length));
    EXPECT_EQ(std::string(header + offset, std::size_t(length)), "Date: today\r\n");
    EXPECT_FALSE(UInternet::FindField("Subject", "From: a\r\nSubject:x\r\n", &offset, &length));
    EXPECT_FALSE(UInternet::FindField("y", header, &offset, &length));  // a continuation line
    EXPECT_FALSE(UInternet::FindField(std::string(300, 'a').c_str(), header, &offset, &length));
}

TEST(UInternet, BodyStartsInText)
{
    // Length 0 searches the whole string. Further blank lines are skipped, so the third body
    // starts at 4 + 2 + 2 + 2 = 10; in the last row the 6 characters end before the blank line.
    struct Case {
        const char* text;
        long length;
        long body;
    } cases[] = {
        {"\nbody", 0, 1},
        {"\r\nbody", 0, 2},
        {"A: b\r\n\r\n\r\nbody", 0, 10},
        {"A: b\n\nbody", 0, 6},
        {"A: b\r\nno blank line", 0, 0},
        {"A: b\r\n\r\nbody", 6, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UInternet::FindBodyStarts(c.text, c.length) - c.text, c.body) << c.text;
    }
    EXPECT_EQ(UInternet::PointToNextLine("ab\r\ncd"), std::string_view("cd"));
    EXPECT_STREQ(UInternet::PointToNextLine("ab\rcd"), "cd");
    EXPECT_STREQ(UInternet::PointToNextLine("ab"), "");
}

TEST(UInternet, BodyStartsInStreams)
{
    struct Case {
        std::string text;
        std::int64_t body;
    } cases[] = {
        {"A: b\r\n\r\nbody", 8},
        {"A: b\r\n\nbody", 7},
        {"A: b\n\nbody", 6},
        {"\nbody", 1},
        {"A: b\r\nno blank line", 0},
    };
    for (const Case& c : cases) {
        TDynamicBuffer buffer;
        buffer.SetBuffer(c.text.data(), std::int64_t(c.text.size()));
        EXPECT_EQ(UInternet::FindBodyStarts(&buffer), c.body) << c.text;
        TStream* stream = buffer.GetBufferStream();
        stream->SetMarker(0, streamFrom_Start);
        // Only a body within the first 5 bytes may be found: the one at 1 is, those at 6, 7 and 8
        // give 0.
        EXPECT_EQ(UInternet::FindBodyStarts(stream, 5), c.body != 0 && c.body <= 5 ? c.body : 0) << c.text;
        EXPECT_EQ(stream->GetMarker(), 0);
        UInternet::PointToNextLine(stream);
        EXPECT_EQ(stream->GetMarker(), std::int64_t(c.text.find('\n') + 1)) << c.text;
    }
}

TEST(UInternet, AddressLists)
{
    LArray list(kAddressItemSize);
    UInternet::CommaStringToList("a@b, c@d\t,, e@f ", list);
    // This call appends to the three items already there; the empty item was dropped, and 300
    // characters are cut to 255.
    UInternet::CommaStringToList((std::string(300, 'x') + ",g@h").c_str(), list);
    ASSERT_EQ(list.GetCount(), 5);
    std::string joined;
    UInternet::ListToCommaString(list, joined);
    EXPECT_EQ(joined, "a@b, c@d, e@f, " + std::string(255, 'x') + ", g@h");
}

TEST(UInternet, DigestsAndSMTPLines)
{
    char digest[33];
    // The APOP example of RFC 1939.
    ASSERT_TRUE(UInternet::MD5String("<1896.697170952@dbc.mtview.ca.us>tanstaaf", digest));
    EXPECT_STREQ(digest, "c4c9334bac560ecc979e58001b3e22fb");
    ASSERT_TRUE(UInternet::MD5String("", digest));
    EXPECT_STREQ(digest, "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_TRUE(UInternet::MD5String(std::string(65535, 'a').c_str(), digest));
    // One character too many fails and empties the digest, so the previous result cannot be
    // mistaken for a new one.
    EXPECT_FALSE(UInternet::MD5String(std::string(65536, 'a').c_str(), digest));
    EXPECT_STREQ(digest, "");

    // The limit of 1000 holds for each line without its CR LF. A leading dot counts twice: 1 + 998
    // characters pass as 1000, 1 + 999 fail.
    struct Case {
        std::string text;
        bool valid;
    } cases[] = {
        {std::string(1000, 'a'), true},
        {std::string(1001, 'a'), false},
        {"." + std::string(998, 'a'), true},
        {"." + std::string(999, 'a'), false},
        {"ok\r\n" + std::string(1000, 'b') + "\r\n.", true},
        {"caf\xC3\xA9", false},
        {"", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UInternet::CheckSMTPValid(c.text.c_str()), c.valid) << c.text.size();
    }
    // The result depends on the machine's time zone, so only its range can be checked.
    const long offset = UInternet::GetGMTOffset();
    EXPECT_LE(offset, 14 * 3600);
    EXPECT_GE(offset, -12 * 3600);
}

}  // namespace
}  // namespace varn
