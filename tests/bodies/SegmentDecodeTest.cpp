// A yEnc segment decoded whole on arrival: what qualifies for writing at its
// place, and what is left to the decoder that reads whole articles.
#include "bodies/SegmentDecode.h"

#include "bodies/Crc32.h"
#include "subjects/DecodeLineResult.h"
#include "BodyParserTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace varn;
using namespace varn::test;

namespace {

const std::string kHeaders = "From: a@b\r\nSubject: x\r\n\r\n";

// Only the first match is replaced, and a text without the pattern comes back unchanged, so a
// pattern that matches nothing would quietly leave a case undamaged.
std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    const std::size_t at = text.find(from);
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

TEST(SegmentDecode, APartDecodesToItsPlaceWithItsHead)
{
    const std::string data = BinaryData(5000);
    // Part 2 of 3 at 2000 bytes a part covers bytes 2000 to 3999 of the 5000, which the part line
    // writes as 2001 to 4000. The extra CRLF puts a blank line between the header block and the
    // begin line.
    const std::string article = kHeaders + "\r\n" + YEncPart("f.bin", data, 2, 3, 2000);
    DecodedSegment segment;
    std::vector<unsigned char> buffer;
    ASSERT_TRUE(DecodeYEncSegment(article.data(), article.size(), segment, buffer));
    EXPECT_EQ(segment.fileSize, 5000u);
    EXPECT_EQ(segment.offset, 2000u);
    // This has to stop the test on a mismatch, because the next check reads 2000 bytes from the
    // buffer.
    ASSERT_EQ(segment.length, 2000u);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 2000), data.substr(2000, 2000));
    EXPECT_EQ(segment.crc, Crc32Update(0, data.data() + 2000, 2000));
    EXPECT_TRUE(segment.hasDeclaredCRC);
    EXPECT_EQ(segment.findings, 0u);
    EXPECT_EQ(segment.head.substr(0, kHeaders.size()), kHeaders);
    // The head runs through the line end of the part line: its last seven characters are the
    // "=4000" of the end field and CRLF.
    EXPECT_EQ(segment.head.substr(segment.head.size() - 7), "=4000\r\n") << segment.head;

    const std::string single = kHeaders + YEncSingle("s.bin", data);
    // The same segment and buffer are used again, so the offset of 2000 left by the first decode
    // has to be overwritten with 0.
    ASSERT_TRUE(DecodeYEncSegment(single.data(), single.size(), segment, buffer));
    EXPECT_EQ(segment.offset, 0u);
    EXPECT_EQ(segment.length, 5000u);
}

TEST(SegmentDecode, ADamagedPartKeepsItsPlaceAndSaysWhatWasFound)
{
    const std::string data = BinaryData(3000);
    const std::string part = YEncPart("f.bin", data, 1, 2, 1500);
    const std::string crc = part.substr(part.find("pcrc32=") + 7, 8);
    // A wrong checksum does not make the decode fail. It still answers true and reports the
    // mismatch as one bit of findings, with kDecodeCRCMismatch as the bit number.
    const std::string article = kHeaders + Replace(part, "pcrc32=" + crc, "pcrc32=00000000");
    DecodedSegment segment;
    std::vector<unsigned char> buffer;
    ASSERT_TRUE(DecodeYEncSegment(article.data(), article.size(), segment, buffer));
    EXPECT_EQ(segment.findings, 1u << kDecodeCRCMismatch);
}

TEST(SegmentDecode, WhatDoesNotSayItsPlaceOrDisagreesWithItIsLeftAlone)
{
    const std::string data = BinaryData(3000);
    const std::string part = kHeaders + YEncPart("f.bin", data, 2, 2, 1500);
    // Each article differs from the valid second part (bytes 1501 to 3000) in one respect. With
    // begin=1001, for example, the part line claims 2000 bytes while the data and the end line
    // still give 1500.
    const struct {
        const char* what;
        std::string article;
    } cases[] = {
        {"no part line", Replace(part, "=ypart begin=1501 end=3000\r\n", "")},
        {"no begin", Replace(part, "begin=1501 ", "")},
        {"begin 0", Replace(part, "begin=1501", "begin=0")},
        {"end past the size", Replace(part, "end=3000", "end=3001")},
        {"span not what it holds", Replace(part, "begin=1501", "begin=1001")},
        {"span larger than the text", Replace(Replace(part, "begin=1501", "begin=1"), "size=3000", "size=9000000")},
        {"end size differs", Replace(part, "=yend size=1500", "=yend size=1499")},
        {"no end line", part.substr(0, part.find("=yend"))},
        {"text after the end", part + "-- \r\nsignature\r\n"},
        {"no header block", Replace(part, kHeaders, "")},
        {"not yEnc", kHeaders + "begin 644 f.bin\r\nM86)C\r\n`\r\nend\r\n"},
        {"two files", part + YEncSingle("g.bin", "abc")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DecodedSegment segment;
        std::vector<unsigned char> buffer;
        EXPECT_FALSE(DecodeYEncSegment(c.article.data(), c.article.size(), segment, buffer));
    }
}

}  // namespace
