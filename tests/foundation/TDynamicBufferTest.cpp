/*
 * Checks a byte buffer that stays in memory up to a threshold and moves to a temporary file once
 * its total passes it. Tests of editing, reading back and appending run twice, in memory and
 * spilled, and expect the same bytes both times. Load brings a buffer into the wanted state and
 * Content reads it back whole for comparison. The remaining tests cover the thresholds themselves
 * and a stream that the buffer uses without owning it.
 */
#include "foundation/TDynamicBuffer.h"
#include "foundation/TFile.h"
#include "foundation/THandleStream.h"
#include "foundation/TTemporaryFileStream.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>

using namespace varn;
using varn::test::IsolatedHome;

namespace fs = std::filesystem;

namespace {

// Asks for the data with a limit of 0, which means all of it. The text is built from pointer and
// size, so 0 bytes survive. The caller owns the returned handle and must dispose of it; an emptied
// buffer has to give a handle too, as it is dereferenced here.
std::string Content(TDynamicBuffer& buffer)
{
    Handle h = buffer.GetBufferDataH(0);
    std::string text(h->Data(), h->Size());
    DisposeHandle(h);
    return text;
}

// Bytes step by 7 modulo 256, so seed 1 gives 1, 8, 15. Different seeds start at different values,
// which makes blocks joined in the wrong order show up.
std::string Pattern(std::size_t count, int seed)
{
    std::string text(count, '\0');
    for (std::size_t i = 0; i < count; ++i)
        text[i] = char((i * 7 + seed) & 0xff);
    return text;
}

// A buffer holding text, in memory or spilled into a temporary file.
void Load(TDynamicBuffer& buffer, const std::string& text, bool spilled)
{
    // The threshold has to be set before the data arrives. At 1, text of two bytes or more spills;
    // a single byte would still fit in memory and fail the check below.
    if (spilled)
        buffer.SetThreshold(1);
    buffer.SetBuffer(text.data(), std::int64_t(text.size()));
    ASSERT_EQ(buffer.IsTempFileStream(), spilled);
}

// The parameter says whether the buffer is to be spilled. Only TEST_P bodies may call GetParam;
// the TEST_F tests on this fixture choose their own thresholds.
class TDynamicBufferTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { TTemporaryFileStream::UseVolumeForDirectory("/nonexistent/varnholt"); }
    IsolatedHome fHome;
};

}  // namespace

TEST_F(TDynamicBufferTest, SpillsOnceWhenTheTotalPassesTheDefaultThreshold)
{
    // The threshold is 1048576 bytes: 600000 stay below it, and the total of 1100000 passes it
    // although neither block does alone.
    std::string first = Pattern(600000, 1), second = Pattern(500000, 2);
    TDynamicBuffer buffer;
    EXPECT_EQ(buffer.GetThreshold(), 0x100000);
    buffer.ConcatenateBuffer(first.data(), std::int64_t(first.size()));
    Handle block = nullptr;
    EXPECT_TRUE(buffer.GetBufferHandle(block));
    EXPECT_EQ(GetHandleSize(block), 600000u);
    EXPECT_FALSE(buffer.IsTempFileStream());

    buffer.ConcatenateBuffer(second.data(), std::int64_t(second.size()));
    ASSERT_TRUE(buffer.IsTempFileStream());
    // Once the bytes are in a file there is no memory block to hand out, so GetBufferHandle
    // answers false and GetBufferFile takes over.
    EXPECT_FALSE(buffer.GetBufferHandle(block));
    fs::path file;
    ASSERT_TRUE(buffer.GetBufferFile(file));
    EXPECT_EQ(fs::file_size(file), 1100000u);
    EXPECT_EQ(Content(buffer), first + second);

    buffer.ResetBuffer();
    EXPECT_FALSE(fs::exists(file));
    // The reset buffer gets a new, empty stream here. The room made for it equals the default
    // threshold and does not pass it, so the stream is in memory again.
    EXPECT_EQ(buffer.GetBufferStream()->GetLength(), 0);
    EXPECT_FALSE(buffer.IsTempFileStream());
}

TEST_F(TDynamicBufferTest, ReplyThresholdKeepsExactlyItsSizeInMemory)
{
    std::string bytes = Pattern(0x90000, 3);
    TDynamicBuffer buffer;
    buffer.SetThreshold(TDynamicBuffer::kReplyThreshold);
    buffer.ConcatenateBuffer(bytes.data(), std::int64_t(bytes.size()));
    EXPECT_FALSE(buffer.IsTempFileStream());
    // One byte more than the 0x90000 that just fitted is enough to spill.
    buffer.ConcatenateBuffer("x", 1);
    EXPECT_TRUE(buffer.IsTempFileStream());
    EXPECT_EQ(Content(buffer), bytes + "x");

    // Without a stream, asking for one makes room as for 0x100000 bytes.
    TDynamicBuffer reply;
    reply.SetThreshold(TDynamicBuffer::kReplyThreshold);
    reply.GetBufferStream();
    EXPECT_TRUE(reply.IsTempFileStream());
}

TEST_P(TDynamicBufferTest, RemovesInsertsAndPrependsBytes)
{
    const bool spilled = GetParam();
    // A position at or past the end removes nothing, and a count that runs past the end is cut
    // there: 10 bytes from position 5 of 7 remove only the last two.
    struct Remove {
        std::int64_t position, count;
        const char* expected;
    } removals[] = {
        {2, 3, "abfg"}, {10, 1, "abcdefg"}, {7, 1, "abcdefg"}, {0, 2, "cdefg"},
        {5, 10, "abcde"}, {0, 7, ""},       {3, 0, "abcdefg"},
    };
    for (const Remove& r : removals) {
        TDynamicBuffer buffer;
        Load(buffer, "abcdefg", spilled);
        buffer.RemoveFromBuffer(r.position, r.count);
        EXPECT_EQ(Content(buffer), r.expected) << r.position << "," << r.count;
    }

    // A position past the end appends: 9 in a text of three bytes acts like 3.
    struct Insert {
        std::int64_t position;
        const char* expected;
    } inserts[] = {{0, "XYabc"}, {1, "aXYbc"}, {3, "abcXY"}, {9, "abcXY"}};
    for (const Insert& i : inserts) {
        TDynamicBuffer buffer;
        Load(buffer, "abc", spilled);
        buffer.InsertBuffer("XY", i.position, 2);
        EXPECT_EQ(Content(buffer), i.expected) << i.position;
    }

    TDynamicBuffer buffer;
    Load(buffer, "abc", spilled);
    const char withNul[] = {'\0', 'z'};
    buffer.PrependBuffer(withNul, 2);  // a leading 0 byte is data like any other
    // The length is given because a string built from the literal alone would stop at its leading
    // 0 byte.
    EXPECT_EQ(Content(buffer), std::string("\0zabc", 5));
    // A null pointer or a count of 0 leaves the content as it is, for prepending and inserting
    // alike.
    buffer.PrependBuffer(nullptr, 3);
    buffer.PrependBuffer("q", 0);
    buffer.InsertBuffer(nullptr, 1, 3);
    buffer.InsertBuffer("q", 1, 0);
    EXPECT_EQ(Content(buffer), std::string("\0zabc", 5));

    buffer.UpperBuffer();
    EXPECT_EQ(Content(buffer), std::string("\0ZABC", 5));
    buffer.LowerBuffer();
    EXPECT_EQ(Content(buffer), std::string("\0zabc", 5));
}

TEST_P(TDynamicBufferTest, ReadsBackIntoBlocksAndFiles)
{
    const bool spilled = GetParam();
    TDynamicBuffer buffer;
    Load(buffer, "0123456789", spilled);

    struct Case {
        std::int64_t most;
        const char* expected;
    } cases[] = {{0, "0123456789"}, {4, "0123"}, {50, "0123456789"}};
    for (const Case& c : cases) {
        Handle h = buffer.GetBufferDataH(c.most);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(std::string(h->Data(), h->Size()), c.expected);
        DisposeHandle(h);
    }

    TDynamicBuffer five;
    Load(five, "abcde", spilled);
    Handle block = NewHandle(1);
    // The handle is resized to fit, from 1 byte to the 5 bytes of text plus the terminating 0
    // asked for by the last argument. Without that argument the size is exactly the bytes copied.
    EXPECT_TRUE(five.BufferToHandle(block, 0, true));
    EXPECT_EQ(GetHandleSize(block), 6u);
    EXPECT_STREQ(block->Data(), "abcde");
    EXPECT_TRUE(five.BufferToHandle(block, 2, false));
    EXPECT_EQ(std::string(block->Data(), GetHandleSize(block)), "ab");
    DisposeHandle(block);
    EXPECT_FALSE(five.BufferToHandle(nullptr, 0, false));

    // The file ends up holding exactly the content, however long it was.
    varn::test::WriteText(fHome / "out.txt", std::string(100, '#'));
    TFile file;
    file.Specify(fHome.Path(), "out.txt");
    buffer.BufferToFile(file);
    EXPECT_EQ(file.GetForkRef(), -1);
    EXPECT_EQ(varn::test::ReadText(fHome / "out.txt"), "0123456789");

    // The copy takes over the threshold as well as the bytes, so it holds 1 when the source was
    // spilled.
    TDynamicBuffer copy(buffer);
    EXPECT_EQ(copy.GetThreshold(), buffer.GetThreshold());
    EXPECT_EQ(Content(copy), "0123456789");
}

TEST_P(TDynamicBufferTest, AppendsFromStreamsUntilTheSourceRunsDry)
{
    const bool spilled = GetParam();
    THandleStream source;
    std::int64_t count = 4;
    source.PutBytes("wxyz", count);

    TDynamicBuffer buffer;
    Load(buffer, "ab", spilled);
    // A positive count reads from the source's marker, so starting at 1 leaves only "xyz". A count
    // of -1 ignores the marker, which by then stands at the end.
    source.SetMarker(1, streamFrom_Start);
    buffer.ConcatenateBuffer(&source, 10);  // only 3 bytes are left
    EXPECT_EQ(Content(buffer), "abxyz");
    buffer.ConcatenateBuffer(&source, -1);  // the whole source, from its start
    EXPECT_EQ(Content(buffer), "abxyzwxyz");
    // The cast picks the stream overload, as a bare nullptr could also be a pointer to bytes.
    buffer.ConcatenateBuffer(static_cast<TStream*>(nullptr), 5);
    // Appending a buffer to itself must take its length beforehand: 9 bytes become 18, and the
    // reading does not chase the bytes being added.
    buffer.ConcatenateBuffer(buffer);
    EXPECT_EQ(Content(buffer), "abxyzwxyzabxyzwxyz");

    // Reading has moved the marker to the end, so it is set back before two bytes are taken from
    // it.
    source.SetMarker(0, streamFrom_Start);
    buffer.SetBuffer(&source, 2);
    EXPECT_EQ(Content(buffer), "wx");
}

TEST_F(TDynamicBufferTest, AdoptedStreamsKeepTheirOwner)
{
    // Declared outside the inner block, so that it is still there to be examined after the buffer
    // is destroyed.
    THandleStream outside;
    std::int64_t count = 3;
    outside.PutBytes("abc", count);
    {
        TDynamicBuffer buffer;
        buffer.SetStream(&outside, false);
        Handle block;
        EXPECT_TRUE(buffer.GetBufferHandle(block));
        // The byte goes into the adopted stream itself, not into a copy, which is why its length
        // is 4 afterwards.
        buffer.ConcatenateBuffer("d", 1);
        EXPECT_EQ(Content(buffer), "abcd");
    }
    EXPECT_EQ(outside.GetLength(), 4) << "not deleted by the buffer";
}

// Bool() supplies false and true, so each TEST_P runs once in memory and once spilled.
INSTANTIATE_TEST_SUITE_P(InMemoryAndSpilled, TDynamicBufferTest, ::testing::Bool());
