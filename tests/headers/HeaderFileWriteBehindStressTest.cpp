// The header file stream's writing thread: appends written behind the
// caller (asked for, or started by a long run of appends) land in the file
// in order, next to in-place rewrites and reads that end the writing
// thread; a failed write is reported, never taken for success; and a
// replaced file closed on a thread of its own leaves the new file as it is.
#include "headers/THeaderFileStream.h"

#include "headers/HeaderTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace varn;
using namespace varn::test;

namespace {

std::string Record(std::size_t i, std::size_t width)
{
    return std::to_string(i) + "\t" + std::string(width + i % 97, char('a' + i % 26)) + "\n";
}

struct WriteBehindCase {
    const char* name;
    // Record width and how many records go out before and after an
    // in-place rewrite that ends the writing thread.
    std::size_t width;
    std::size_t before;
    std::size_t after;
    // Whether the appends ask for the writing thread, or a long run of
    // them starts it by itself.
    bool asked;
};

const WriteBehindCase kCases[] = {
    {"fewer bytes than one hand-over", 40, 2000, 10, true},
    {"many hand-overs", 300, 30000, 5000, true},
    {"records larger than the append buffer", THeaderFileStream::kAppendBufferBytes + 3, 12, 5, true},
    {"a long run of appends", 300, 40000, 100, false},
};

TEST(HeaderFileWriteBehind, AppendsLandInOrderBesideRewritesAndReads)
{
    for (const WriteBehindCase& c : kCases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        THeaderFileStream file;
        ASSERT_EQ(file.Open(folder / "s.lst", "w+"), kNoErr);
        file.Write("head\n");
        std::string expected = "head\n";
        std::vector<std::int64_t> offsets;
        auto append = [&](std::size_t count) {
            ASSERT_TRUE(file.SeekToEnd());
            if (c.asked)
                file.WriteBehind();
            for (std::size_t i = 0; i < count; ++i) {
                const std::string record = Record(offsets.size(), c.width);
                offsets.push_back(file.Tell());
                ASSERT_EQ(offsets.back(), std::int64_t(expected.size()));
                file.Write(record);
                expected += record;
            }
        };
        append(c.before);
        // A rewrite in place and a read end the writing thread first.
        const std::size_t middle = c.before / 2;
        ASSERT_TRUE(file.Seek(offsets[middle]));
        file.Write("X");
        expected[std::size_t(offsets[middle])] = 'X';
        ASSERT_TRUE(file.Seek(offsets[c.before - 1]));
        char read[2] = {};
        EXPECT_EQ(file.Read(read, 1), 1u);
        EXPECT_EQ(read[0], expected[std::size_t(offsets[c.before - 1])]);
        append(c.after);
        EXPECT_EQ(file.Length(), std::int64_t(expected.size()));
        append(c.after);
        ASSERT_EQ(file.Flush(true), kNoErr);
        file.Close();
        EXPECT_TRUE(ReadText(folder / "s.lst") == expected);
    }
}

// Appends written behind to a device that is always full: the write fails
// on the writing thread, and a later append or the flush reports it.
TEST(HeaderFileWriteBehind, AFailedWriteFailsTheFlush)
{
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    THeaderFileStream file;
    ASSERT_EQ(file.Open("/dev/full", "w"), kNoErr);
    ASSERT_TRUE(file.SeekToEnd());
    file.WriteBehind();
    bool thrown = false;
    const std::string record = Record(1, 500);
    try {
        for (std::size_t i = 0; i < 20000; ++i)
            file.Write(record);
    } catch (OSErr error) {
        thrown = true;
        EXPECT_EQ(error, kWriteErr);
    }
    const OSErr flushed = file.Flush(true);
    EXPECT_TRUE(thrown || flushed != kNoErr);
    EXPECT_NE(flushed, kNoErr);
}

// A large file replaced by a new one under its name: the old stream closes
// it on another thread while the same stream opens the new file and writes
// to it, again and again.
TEST(HeaderFileWriteBehind, AReplacedFileIsClosedBesideTheNewOne)
{
    ScratchFolder folder;
    const std::filesystem::path path = folder / "s.lst";
    const std::string big(std::size_t(THeaderFileStream::kCloseAsideBytes) + 1, 'o');
    THeaderFileStream file;
    ASSERT_EQ(file.Open(path, "w+"), kNoErr);
    file.Write(big);
    ASSERT_EQ(file.Flush(false), kNoErr);
    for (int round = 0; round < 2; ++round) {
        const std::filesystem::path fresh = folder / ("new" + std::to_string(round));
        {
            THeaderFileStream next;
            ASSERT_EQ(next.Open(fresh, "w+"), kNoErr);
            ASSERT_TRUE(next.SeekToEnd());
            next.WriteBehind();
            next.Write(big);
            next.Write("round " + std::to_string(round) + "\n");
            ASSERT_EQ(next.Flush(true), kNoErr);
        }
        ASSERT_EQ(std::rename(fresh.c_str(), path.c_str()), 0);
        file.CloseReplaced();
        ASSERT_EQ(file.Open(path, "r+"), kNoErr);
        ASSERT_TRUE(file.SeekToEnd());
        file.Write("tail\n");
        ASSERT_EQ(file.Flush(false), kNoErr);
        EXPECT_TRUE(ReadText(path) == big + "round " + std::to_string(round) + "\ntail\n");
    }
}

}  // namespace
