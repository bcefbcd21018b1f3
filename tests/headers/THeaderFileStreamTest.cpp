#include "headers/THeaderFileStream.h"

#include "headers/HeaderTestSupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace varn;
using namespace varn::test;

namespace {

std::string Record(int i)
{
    return "record " + std::to_string(i) + std::string(std::size_t(40 + i % 300), 'x') + "\n";
}

}  // namespace

// Appended records gather in the stream's buffer: the offsets it reports,
// reads, in-place rewrites and the file itself must all see them where
// they belong, also past the buffer's size and the early write-back.
TEST(HeaderFileStream, AppendedRecordsSitWhereTellSaidAndReadBack)
{
    ScratchFolder folder;
    THeaderFileStream file;
    ASSERT_EQ(file.Open(folder / "s.lst", "w+"), kNoErr);
    file.Write("head\n");
    ASSERT_TRUE(file.SeekToEnd());
    std::string expected = "head\n";
    std::vector<std::int64_t> offsets;
    // Past the write-back threshold, so that it runs in the middle.
    while (std::int64_t(expected.size()) < THeaderFileStream::kWriteBackBytes + (1 << 20)) {
        const std::string record = Record(int(offsets.size()));
        offsets.push_back(file.Tell());
        ASSERT_EQ(offsets.back(), std::int64_t(expected.size()));
        file.Write(record);
        expected += record;
    }
    // One record larger than the buffer goes out in one piece.
    const std::string big(THeaderFileStream::kAppendBufferBytes + 17, 'b');
    EXPECT_EQ(file.Tell(), std::int64_t(expected.size()));
    file.Write(big);
    expected += big;
    EXPECT_EQ(file.Length(), std::int64_t(expected.size()));

    // An in-place rewrite of a record still in the buffer, then appending on.
    ASSERT_TRUE(file.SeekToEnd());
    file.Write("tail\n");
    expected += "tail\n";
    ASSERT_TRUE(file.Seek(offsets[3]));
    file.Write("RECORD");
    expected.replace(std::size_t(offsets[3]), 6, "RECORD");
    ASSERT_TRUE(file.Seek(offsets[1]));
    char read[7] = {};
    EXPECT_EQ(file.Read(read, 6), 6u);
    EXPECT_STREQ(read, "record");
    ASSERT_TRUE(file.SeekToEnd());
    EXPECT_EQ(file.Tell(), std::int64_t(expected.size()));
    file.Write("last\n");
    expected += "last\n";
    EXPECT_EQ(file.Flush(true), kNoErr);
    file.Close();
    EXPECT_EQ(ReadText(folder / "s.lst"), expected);
}

TEST(HeaderFileStream, ClosingWritesWhatWasGathered)
{
    ScratchFolder folder;
    {
        THeaderFileStream file;
        ASSERT_EQ(file.Open(folder / "s.lst", "w+"), kNoErr);
        ASSERT_TRUE(file.SeekToEnd());
        file.Write("one\n");
        file.Write("two\n");
    }
    EXPECT_EQ(ReadText(folder / "s.lst"), "one\ntwo\n");
}

// A gathered write that fails (the device is full) is not lost silently:
// the next flush reports it.
TEST(HeaderFileStream, AFailedGatheredWriteFailsTheFlush)
{
    THeaderFileStream file;
    if (file.Open("/dev/full", "r+") != kNoErr)
        GTEST_SKIP() << "no /dev/full";
    ASSERT_TRUE(file.SeekToEnd());
    file.Write("lost\n");
    EXPECT_NE(file.Flush(true), kNoErr);
}
