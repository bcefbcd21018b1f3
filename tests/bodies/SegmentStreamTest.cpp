// A yEnc segment decoded while its article arrives in pieces: for every way
// of cutting the text, and every form of the data loop, the stream writes
// the bytes and reports the segment DecodeYEncSegment gives for the whole
// text; what that leaves alone the stream gives back untouched (before its
// data) or fails on (after), never reporting a segment.
#include "bodies/SegmentStream.h"

#include "bodies/SegmentDecode.h"
#include "bodies/yEncDecoder.h"
#include "subjects/DecodeLineResult.h"
#include "BodyParserTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace varn;
using namespace varn::test;

namespace {

const std::string kHeaders = "From: a@b\r\nSubject: x\r\n\r\n";

// Replaces the first match only. The "line feeds alone" case calls it three times for that reason,
// each call turning the next remaining CRLF into a line feed.
std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    const std::size_t at = text.find(from);
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// Collects what the stream writes, as the file would hold it.
class FileTarget : public SegmentStream::Target {
public:
    bool Accept(const DecodedSegment& place) override
    {
        accepted = place;
        // The head is copied into a string of its own, so later checks do not depend on how long
        // the stream keeps the text behind it.
        acceptedHead = std::string(place.head);
        ++accepts;
        // The place is recorded and counted before the refusal, so a test can check what was
        // offered even when it was turned down.
        if (refuse)
            return false;
        // Each accepted place starts a new zeroed file of the full declared size, so nothing from
        // an earlier article remains when a target is used again.
        file.assign(std::size_t(place.fileSize), '\0');
        written.assign(std::size_t(place.fileSize), false);
        return true;
    }
    bool Write(const unsigned char* bytes, std::size_t count, std::uint64_t offset) override
    {
        // Counted before the failure switch is looked at, so a refused write still shows up in the
        // count.
        ++writes;
        if (failWrites)
            return false;
        EXPECT_GE(offset, accepted.offset);
        EXPECT_LE(offset + count, accepted.offset + accepted.length) << "outside the accepted span";
        // The expectations above only record a failure and go on. This check is what keeps memcpy
        // inside the file when an offset is wrong.
        if (offset + count > file.size())
            return false;
        std::memcpy(file.data() + offset, bytes, count);
        // One flag a byte: bytes written twice count once, and gaps stay false. The number of true
        // flags is therefore the number of distinct bytes written.
        std::fill(written.begin() + long(offset), written.begin() + long(offset + count), true);
        return true;
    }

    DecodedSegment accepted;
    std::string acceptedHead;
    std::string file;
    std::vector<bool> written;
    int accepts = 0;
    int writes = 0;
    bool refuse = false;
    bool failWrites = false;
};

// Feeds the text in pieces of the given sizes (repeated); answers what
// Finish answered (false when the stream declined on the way; given is
// then how much of the text it was given).
bool Stream(SegmentStream& stream, const std::string& text, const std::vector<std::size_t>& sizes,
            DecodedSegment& segment, std::size_t* given = nullptr)
{
    stream.Reset();
    std::size_t at = 0;
    for (std::size_t i = 0; at < text.size(); ++i) {
        // The sizes are used in turn and the last piece is cut to what remains. A text of 10 with
        // sizes {3, 10} goes in as 3 and then 7, which is how {cut, text.size()} makes exactly two
        // pieces.
        const std::size_t n = std::min(sizes[i % sizes.size()], text.size() - at);
        // The position moves on before Take is called, so a piece the stream declines is included
        // in the count handed back through given.
        at += n;
        if (!stream.Take(text.data() + at - n, n)) {
            if (given)
                *given = at;
            return false;
        }
    }
    if (given)
        *given = at;
    return stream.Finish(segment);
}

std::vector<YEncKernel> Kernels()
{
    // The scalar form is on the list without a check. The vector forms are added only where the
    // processor running the test has them, so the coverage depends on the machine.
    std::vector<YEncKernel> kernels{YEncKernel::Scalar};
    for (YEncKernel k : {YEncKernel::SSSE3, YEncKernel::AVX2, YEncKernel::AVX512})
        if (YEncKernelAvailable(k))
            kernels.push_back(k);
    return kernels;
}

// The stream agrees with the whole-article decode of text, cut into pieces
// of the given sizes (with every form of the data loop, or the best one).
void ExpectSameAsWhole(const std::string& text, const std::vector<std::size_t>& sizes, const std::string& what,
                       bool everyKernel = true)
{
    DecodedSegment want;
    std::vector<unsigned char> buffer;
    // The whole-article decode serves as the reference. If it refuses the text there is nothing to
    // compare with, so the check stops here.
    ASSERT_TRUE(DecodeYEncSegment(text.data(), text.size(), want, buffer)) << what;
    for (YEncKernel kernel : everyKernel ? Kernels() : std::vector<YEncKernel>{YEncKernel::Auto}) {
        SCOPED_TRACE(what + ", kernel " + std::to_string(int(kernel)) + ", first piece " + std::to_string(sizes[0]));
        FileTarget target;
        SegmentStream stream(target);
        stream.SetKernel(kernel);
        DecodedSegment got;
        ASSERT_TRUE(Stream(stream, text, sizes, got));
        // Every byte handed in has to be counted, including headers, blank lines and whatever
        // follows the end line.
        EXPECT_EQ(stream.TextBytes(), text.size());
        EXPECT_EQ(got.fileSize, want.fileSize);
        EXPECT_EQ(got.offset, want.offset);
        ASSERT_EQ(got.length, want.length);
        EXPECT_EQ(got.crc, want.crc);
        EXPECT_EQ(got.findings, want.findings);
        EXPECT_EQ(got.hasDeclaredCRC, want.hasDeclaredCRC);
        EXPECT_EQ(got.declaredCRC, want.declaredCRC);
        EXPECT_EQ(got.head, want.head);
        EXPECT_EQ(target.acceptedHead, std::string(want.head));
        ASSERT_EQ(std::memcmp(target.file.data() + want.offset, buffer.data(), want.length), 0);
        // Write already reports bytes outside the accepted span. With that, a count equal to the
        // length means every byte of the span was written and nothing else was.
        EXPECT_EQ(std::count(target.written.begin(), target.written.end(), true), long(want.length));
    }
}

TEST(SegmentStream, EveryCutOfASegmentDecodesAsTheWholeArticleDoes)
{
    const std::string data = BinaryData(9000, 3);
    // Part 2 of 3 at 3000 bytes a part covers bytes 3000 to 5999, so a mistake in the offset shows
    // up, which it would not in a part that starts at 0.
    const std::string part = kHeaders + YEncPart("f.bin", data, 2, 3, 3000);
    const std::string crc = part.substr(part.find("pcrc32=") + 7, 8);
    // All of these are accepted by the whole-article decode. In "line feeds alone" the three
    // replacements reach only the three line ends of the header block, and the yEnc lines keep
    // CRLF. The NUL case passes a length of 3 because a plain literal would end at its first
    // character.
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"a part", part},
        {"a single-part file", kHeaders + YEncSingle("s.bin", data.substr(0, 2500))},
        {"line feeds alone", Replace(Replace(Replace(part, "\r\n", "\n"), "\r\n", "\n"), "\r\n", "\n")},
        {"a wrong part CRC", Replace(part, "pcrc32=" + crc, "pcrc32=00000000")},
        {"blank lines before the begin line and after the end line", Replace(part, "\r\n\r\n=ybegin", "\r\n\r\n \r\n\r\n=ybegin") + "\r\n \t\r\n"},
        {"another keyword line in the data", Replace(part, "\r\n=yend", "\r\n=ycomment hello\r\n=yend")},
        {"an escape that ends a line", Replace(part, "\r\n=yend", "=\r\n=yend")},
        {"no line end after the end line", part.substr(0, part.size() - 2)},
        {"a NUL line after the end", part + std::string("\0\r\n", 3)},
    };
    for (const auto& c : cases) {
        // Every cut into two pieces around the head and the end, and pieces
        // of many sizes throughout.
        const std::size_t dataAt = c.text.find("=ypart") != std::string::npos ? c.text.find("\n", c.text.find("=ypart"))
                                                                              : c.text.find("\n", c.text.find("=ybegin"));
        const std::size_t endAt = c.text.find("=yend");
        for (std::size_t cut = 1; cut < c.text.size(); ++cut) {
            // Cuts within 70 bytes of the data's start or of the end line are all tried; deeper in
            // the data only multiples of 509 are. With dataAt 150 and endAt 3200, every cut up to
            // 220 and from 3130 on runs, and between them 509, 1018, 1527, 2036, 2545 and 3054.
            if ((cut > dataAt + 70 && cut + 70 < endAt) && cut % 509 != 0)
                continue;
            // The many cuts run with the automatic kernel only, while the few fixed piece sizes
            // below run with every available one.
            ExpectSameAsWhole(c.text, {cut, c.text.size()}, c.what, false);
        }
        for (std::size_t size : {1u, 3u, 16u, 64u, 130u, 1000u, 16384u})
            ExpectSameAsWhole(c.text, {size}, c.what);
    }
}

TEST(SegmentStream, ASegmentLargerThanABlockGoesOutInBlocks)
{
    // The 1234 bytes beyond five full blocks leave a last, partly filled block that has to be
    // written too.
    const std::string data = BinaryData(5 * SegmentStream::kBlockBytes + 1234, 5);
    const std::string text = kHeaders + YEncPart("big.bin", data, 1, 1, data.size());
    ExpectSameAsWhole(text, {16384}, "16 KiB pieces");
    ExpectSameAsWhole(text, {1461, 7, 16384, 3}, "mixed pieces");
    FileTarget target;
    SegmentStream stream(target);
    DecodedSegment segment;
    ASSERT_TRUE(Stream(stream, text, {16384}, segment));
    // If no write carries more than one block, five blocks and a remainder need at least six
    // writes. A lower count would mean that larger amounts had been gathered first.
    EXPECT_GE(target.writes, 6);
    EXPECT_EQ(target.file, data);
}

TEST(SegmentStream, WhatIsNoSegmentBeforeItsDataIsGivenBackWhole)
{
    const std::string data = BinaryData(3000);
    const std::string part = kHeaders + YEncPart("f.bin", data, 2, 2, 1500);
    // All of these go wrong in or before the yEnc head, so no data has been written yet and the
    // text can still go to another decoder.
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"no part line", Replace(part, "=ypart begin=1501 end=3000\r\n", "")},
        {"begin 0", Replace(part, "begin=1501", "begin=0")},
        {"end past the size", Replace(part, "end=3000", "end=3001")},
        {"no header block", Replace(part, kHeaders, "")},
        {"not yEnc", kHeaders + "begin 644 f.bin\r\nM86)C\r\n`\r\nend\r\n"},
        {"other yEnc parameters", Replace(part, "line=128", "line=128 escape=61 offset=40")},
        {"the text ends in the head", kHeaders + "=ybegin part=1 total=2 size=3000 name=f.bin\r\n"},
    };
    for (const auto& c : cases) {
        // The result must not depend on where the stream notices the problem: with 1-byte pieces
        // it may be in the middle of a line, with 16384 the whole text is there at once.
        for (std::size_t size : {1u, 7u, 64u, 16384u}) {
            SCOPED_TRACE(std::string(c.what) + ", pieces of " + std::to_string(size));
            FileTarget target;
            SegmentStream stream(target);
            DecodedSegment segment;
            std::size_t given = 0;
            EXPECT_FALSE(Stream(stream, c.text, {size}, segment, &given));
            EXPECT_EQ(stream.GetState(), SegmentStream::State::kDeclined);
            // What it was given, as it was given: the caller keeps the rest.
            EXPECT_EQ(std::string(stream.Held()), c.text.substr(0, given));
            EXPECT_EQ(target.writes, 0);
        }
    }
    // The target may refuse the place.
    FileTarget target;
    // A refusal by the target has to end like a bad head: declined, with the text still held.
    target.refuse = true;
    SegmentStream stream(target);
    DecodedSegment segment;
    std::size_t given = 0;
    EXPECT_FALSE(Stream(stream, part, {100}, segment, &given));
    // The target is asked once, and the refusal is final for this article.
    EXPECT_EQ(target.accepts, 1);
    EXPECT_EQ(target.accepted.offset, 1500u);
    EXPECT_EQ(target.accepted.length, 1500u);
    // The head offered to the target starts at the first byte of the article and ends after the
    // part line; the 2 takes in its CRLF.
    EXPECT_EQ(target.acceptedHead, part.substr(0, part.find("\r\n", part.find("=ypart")) + 2));
    // The held text includes data bytes that arrived in the same piece as the end of the head, so
    // the caller can join the rest on without a gap.
    EXPECT_EQ(std::string(stream.Held()), part.substr(0, given));
}

TEST(SegmentStream, WhatTurnsOutNoSegmentAfterItsHeadFailsAndReportsNothing)
{
    const std::string data = BinaryData(3000);
    const std::string part = kHeaders + YEncPart("f.bin", data, 2, 2, 1500);
    // Ten characters more than a block, with no line end among them. They also decode to bytes
    // beyond the declared span, so the whole-article decode refuses this text as well.
    const std::string longLine = std::string(SegmentStream::kBlockBytes + 10, 'k') + "\r\n";
    // The head is valid in each of these, and the fault shows only later. The part holds 1500
    // bytes: begin=1001 declares 2000, too many, and begin=2001 declares 1000, too few.
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"span not what it holds", Replace(part, "begin=1501", "begin=1001")},
        {"more bytes than the span", Replace(part, "begin=1501", "begin=2001")},
        {"end size differs", Replace(part, "=yend size=1500", "=yend size=1499")},
        {"no end line", part.substr(0, part.find("=yend"))},
        {"text after the end", part + "-- \r\nsignature\r\n"},
        {"two files", part + YEncSingle("g.bin", "abc")},
        {"another begin line in the data", Replace(part, "\r\n=yend", "\r\n=ybegin part=1 size=3000 name=g\r\n=yend")},
        {"a line longer than a block", Replace(part, "\r\n=yend", "\r\n" + longLine + "=yend")},
    };
    for (const auto& c : cases) {
        DecodedSegment want;
        std::vector<unsigned char> buffer;
        // Shows that the stream is no stricter than the whole-article decode: what it fails on
        // here, the other refuses too.
        ASSERT_FALSE(DecodeYEncSegment(c.text.data(), c.text.size(), want, buffer)) << c.what;
        for (std::size_t size : {1u, 61u, 16384u}) {
            SCOPED_TRACE(std::string(c.what) + ", pieces of " + std::to_string(size));
            FileTarget target;
            SegmentStream stream(target);
            DecodedSegment segment;
            EXPECT_FALSE(Stream(stream, c.text, {size}, segment));
            // Failed, not declined: the place was already accepted and bytes may have reached the
            // target. This holds even when the whole text comes in a single piece.
            EXPECT_EQ(stream.GetState(), SegmentStream::State::kFailed);
        }
    }
    // A write that fails ends the stream too.
    FileTarget target;
    target.failWrites = true;
    SegmentStream stream(target);
    DecodedSegment segment;
    EXPECT_FALSE(Stream(stream, part, {100}, segment));
    EXPECT_EQ(stream.GetState(), SegmentStream::State::kFailed);
    // After the first failed write the stream makes no further attempt, although more data would
    // have followed.
    EXPECT_EQ(target.writes, 1);
}

TEST(SegmentStream, ResetStartsANewArticle)
{
    const std::string data = BinaryData(4000, 8);
    FileTarget target;
    SegmentStream stream(target);
    DecodedSegment segment;
    // The first article is declined with text still held. The Reset at the start of the next
    // Stream call has to clear that text and the state, or the following article would be spoilt.
    EXPECT_FALSE(Stream(stream, kHeaders + "plain text\r\n", {5}, segment));
    ASSERT_TRUE(Stream(stream, kHeaders + YEncPart("f.bin", data, 2, 2, 2000), {333}, segment));
    EXPECT_EQ(segment.offset, 2000u);
    EXPECT_EQ(target.file.substr(2000), data.substr(2000));
    // The first part now follows the second on the same stream. Accept has made a new zeroed file
    // by then, so only the first 2000 bytes can be compared.
    ASSERT_TRUE(Stream(stream, kHeaders + YEncPart("f.bin", data, 1, 2, 2000), {4096}, segment));
    EXPECT_EQ(segment.offset, 0u);
    EXPECT_EQ(target.file.substr(0, 2000), data.substr(0, 2000));
}

}  // namespace
