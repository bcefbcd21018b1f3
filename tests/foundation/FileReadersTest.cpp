/*
 * Checks reading by line and by chunk from streams, stdio files and file descriptors. The stream
 * tests that take a parameter run twice, over memory and over a file on disk, and expect the same
 * results from both. The chunk tests look at the returned count and at the position left behind,
 * because bytes after the cut must be read again by the next call. The stdio and descriptor tests
 * repeat these checks on small files in a scratch folder.
 */
#include "foundation/FileReaders.h"
#include "foundation/TFileStream.h"
#include "foundation/THandleStream.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <vector>

using namespace varn;
using varn::test::ScratchFolder;

namespace {

// One answer of ReadLineFromStream. A false result can still come with text, since the last line
// and the end are reported together.
struct Line {
    std::string text;
    bool result;
};

// Reads lines until one answers false (the end, or "."), at most 10.
std::vector<Line> ReadLines(TStream& stream, bool unfold, std::int64_t size = 256)
{
    std::vector<Line> lines;
    std::vector<char> buffer(static_cast<std::size_t>(size));
    // The limit keeps a reader that never reports the end from hanging the test.
    for (int i = 0; i < 10; ++i) {
        bool result = ReadLineFromStream(buffer.data(), size, stream, unfold);
        // The text is copied up to its NUL here, because the next call reuses the buffer.
        lines.push_back({buffer.data(), result});
        if (!result)
            break;
    }
    return lines;
}

// The same bytes as a memory stream or as an open file stream.
class StreamOf {
public:
    StreamOf(const std::string& bytes, bool onFile, const ScratchFolder& folder)
    {
        if (onFile) {
            varn::test::WriteText(folder / "lines", bytes);
            auto file = std::make_unique<TFileStream>();
            file->Specify(folder.Path(), "lines");
            file->OpenFile(kFileReadPermission);
            fStream = std::move(file);
        } else {
            auto memory = std::make_unique<THandleStream>();
            std::int64_t count = std::int64_t(bytes.size());
            memory->PutBytes(bytes.data(), count);
            // Reading starts at the marker, so it has to go back to the first byte after the
            // writing.
            memory->SetMarker(0, streamFrom_Start);
            fStream = std::move(memory);
        }
    }
    TStream& operator*() { return *fStream; }

private:
    std::unique_ptr<TStream> fStream;
};

}  // namespace

class ReadLineFromStreamTest : public ::testing::TestWithParam<bool> {
protected:
    // Declared in the fixture so that the folder outlives each StreamOf whose file lies in it.
    ScratchFolder fFolder;
};

TEST_P(ReadLineFromStreamTest, ReadsLinesSkipsBlankOnesAndUnfoldsHeaders)
{
    // In the unfolding case "Subject: a", "\tb" and " c" become "Subject: a\tb c": the line breaks
    // go, but the white space that marks a continuation stays.
    struct Case {
        const char* name;
        std::string bytes;
        bool unfold;
        // Buffer size including the NUL. With 5, "abcdefgh" arrives as "abcd" and "efgh", and the
        // line break after it does not produce an extra empty line.
        std::int64_t size;
        std::vector<Line> expected;
    } cases[] = {
        {"blank lines skipped, end noted with the last line",
         "a\r\n\r\nb\r\nxy", false, 256, {{"a", true}, {"b", true}, {"xy", false}}},
        {"LF CR pairs and lone CR", "a\n\rb\rc\n", false, 256, {{"a", true}, {"b", true}, {"c", false}}},
        {"dot line ends the data", "one\r\n.\r\nafter\r\n", false, 256, {{"one", true}, {".", false}}},
        {"continuation lines joined, blank lines skipped",
         "Subject: a\r\n\tb\r\n c\r\nX: y\r\n\r\nbody\r\n", true, 256,
         {{"Subject: a\tb c", true}, {"X: y", true}, {"body", false}}},
        {"an empty line ends an unfolding call", "\r\nA: 1\r\n", true, 256, {{"", true}, {"A: 1", false}}},
        {"no joining without unfold", "A: 1\r\n\tmore\r\n", false, 256, {{"A: 1", true}, {"\tmore", false}}},
        {"long line continues in the next call", "abcdefgh\r\nz\r\n", false, 5,
         {{"abcd", true}, {"efgh", true}, {"z", false}}},
        {"empty stream", "", false, 256, {{"", false}}},
    };
    for (const Case& c : cases) {
        StreamOf stream(c.bytes, GetParam(), fFolder);
        std::vector<Line> lines = ReadLines(*stream, c.unfold, c.size);
        // Must stop the test on a mismatch, since the loop below indexes both lists with the same
        // counter.
        ASSERT_EQ(lines.size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].text, c.expected[i].text) << c.name << " line " << i;
            EXPECT_EQ(lines[i].result, c.expected[i].result) << c.name << " line " << i;
        }
    }
}

TEST_P(ReadLineFromStreamTest, ChunksEndAfterTheLastLineFeed)
{
    char buffer[16];
    // 19 bytes read with size 10: one place is for the NUL, so a chunk holds at most 9 bytes. The
    // calls therefore give 9, 9, 1 and then 0 at the end.
    StreamOf stream("ab\ncd\ref\nghijklmnop", GetParam(), fFolder);
    EXPECT_EQ(ReadChunkFromStream(buffer, 10, *stream, false), 9);  // "ab\ncd\ref\n": only LF counts
    EXPECT_EQ(std::string(buffer, 9), "ab\ncd\ref\n");
    EXPECT_EQ((*stream).GetMarker(), 9);
    EXPECT_EQ(ReadChunkFromStream(buffer, 10, *stream, false), 9);  // no LF: whole
    EXPECT_EQ(ReadChunkFromStream(buffer, 10, *stream, false), 1);
    EXPECT_STREQ(buffer, "p") << "NUL-terminated at the end";
    EXPECT_EQ(ReadChunkFromStream(buffer, 10, *stream, false), 0);
}

// Bool() supplies false for the memory stream and true for the file stream, which the tests pass
// on as onFile.
INSTANTIATE_TEST_SUITE_P(MemoryAndFile, ReadLineFromStreamTest, ::testing::Bool());

TEST(ReadChunkFromStream, KeepsMimePartHeadersForTheNextChunk)
{
    // 2,000-byte chunks: 38 lines of 50 bytes (1,900), then the last whole
    // line of the chunk, then a line that runs past the chunk's end.
    std::string body;
    for (int i = 0; i < 38; ++i)
        body += std::string(49, char('a' + i % 26)) + "\n";
    // 401 bytes that start at 1,925 or 1,920, so their line feed lies beyond the 1,999 bytes a
    // chunk can hold and cannot become the cut.
    std::string tail = std::string(400, 't') + "\n";
    // With keep set, a chunk whose last whole line is a Content-Type header is cut earlier, so the
    // header opens up in the next chunk together with what follows. The plain cut is at 1,925. The
    // line end at 1,550 is just 375 bytes before it, so the cut falls at 1,500, which is 425
    // before it.
    struct Case {
        std::string lastLine;
        bool keep;
        std::int64_t expected;
    } cases[] = {
        {"Content-Type: text/plain\n", true, 1500},        // after the last LF >= 401 bytes back
        {"Content-Type: text/plain\n", false, 1900 + 25},  // the plain LF cut
        {"X-Other: text/plain\n", true, 1900 + 20},
    };
    for (const Case& c : cases) {
        std::string bytes = body + c.lastLine + tail;
        THandleStream stream;
        std::int64_t count = std::int64_t(bytes.size());
        stream.PutBytes(bytes.data(), count);
        stream.SetMarker(0, streamFrom_Start);
        std::vector<char> buffer(2000);
        EXPECT_EQ(ReadChunkFromStream(buffer.data(), 2000, stream, c.keep), c.expected) << c.lastLine;
        // The marker must match the returned count, or the next chunk would skip or repeat bytes.
        EXPECT_EQ(stream.GetMarker(), c.expected);
    }
}

TEST(ReadChunkFromFile, CutsAtLineBreaksAndMovesTheFileBack)
{
    ScratchFolder folder;
    varn::test::WriteText(folder / "text", "ab\ncdefghijkl");
    std::FILE* file = std::fopen((folder / "text").c_str(), "rb");
    ASSERT_NE(file, nullptr);
    char buffer[16];
    // The 9 bytes that fit are "ab\ncdefgh". The cut after the line feed leaves 3, and the file
    // moves back by the other 6.
    EXPECT_EQ(ReadChunkFromFile(buffer, 10, file), 3);
    EXPECT_EQ(std::string(buffer, 3), "ab\n");
    EXPECT_EQ(std::ftell(file), 3);
    EXPECT_EQ(ReadChunkFromFile(buffer, 10, file), 9) << "no line break: whole";
    EXPECT_EQ(ReadChunkFromFile(buffer, 10, file), 1);
    EXPECT_STREQ(buffer, "l");
    EXPECT_EQ(ReadChunkFromFile(buffer, 10, file), 0);
    std::fclose(file);

    varn::test::WriteText(folder / "long", std::string(20, 'x'));
    file = std::fopen((folder / "long").c_str(), "rb");
    // Starts false, so the check below proves that the call set it.
    bool tooLong = false;
    // Unlike the plain call, which hands out a piece without a line break whole, this one returns
    // 0, raises the flag and leaves the file where it was.
    EXPECT_EQ(ReadChunkFromFileCheckSize(buffer, 10, file, tooLong), 0);
    EXPECT_TRUE(tooLong);
    EXPECT_EQ(std::ftell(file), 0);
    std::fclose(file);

    int fd = ::open((folder / "text").c_str(), O_RDONLY);
    EXPECT_EQ(ReadChunkFromFileRefNum(buffer, 10, fd), 3);
    // Seeking by 0 from the current place moves nothing and just reports the descriptor's
    // position.
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 3);
    // The 10 bytes left fit into size 20, so the rest of the file comes back whole.
    EXPECT_EQ(ReadChunkFromFileRefNum(buffer, 20, fd), 10);
    EXPECT_STREQ(buffer, "cdefghijkl");
    EXPECT_EQ(ReadChunkFromFileRefNum(buffer, 20, fd), 0);
    EXPECT_THROW(ReadChunkFromFileRefNum(nullptr, 20, fd), OSErr);
    ::close(fd);
}

TEST(ReadLineFromFile, ReadsLinesAndSkipsLineBreaks)
{
    ScratchFolder folder;
    varn::test::WriteText(folder / "text", "one\r\n\r\ntwo\nthree");
    std::FILE* file = std::fopen((folder / "text").c_str(), "rb");
    char buffer[64];
    EXPECT_TRUE(ReadLineFromFile(buffer, 64, file));
    EXPECT_STREQ(buffer, "one");
    EXPECT_TRUE(ReadLineFromFile(buffer, 64, file));
    EXPECT_STREQ(buffer, "two");
    // False together with "three": the last line is delivered by the same call that reports the
    // end.
    EXPECT_FALSE(ReadLineFromFile(buffer, 64, file));
    EXPECT_STREQ(buffer, "three");
    std::rewind(file);
    // GetOneLineFromFile keeps the line break and stops after a CR as well as after an LF. The
    // bytes "one\r\n\r\n" therefore come back as "one\r", "\n", "\r" and so on, with no blank line
    // skipped.
    EXPECT_STREQ(GetOneLineFromFile(buffer, 64, file), "one\r");
    EXPECT_STREQ(GetOneLineFromFile(buffer, 3, file), "\n");
    EXPECT_STREQ(GetOneLineFromFile(buffer, 3, file), "\r");
    // Size 0 leaves no room even for the NUL, so the answer is null, just as at the end of the
    // file.
    EXPECT_EQ(GetOneLineFromFile(buffer, 0, file), nullptr);
    std::fseek(file, 0, SEEK_END);
    EXPECT_EQ(GetOneLineFromFile(buffer, 64, file), nullptr);
    std::fclose(file);
}

// fread returns a short count both at the end and on an error, so a reader that looked at the
// count alone would report 0 here, as for an empty file.
TEST(ReadChunkFromFile, AReadErrorIsThrownNotTakenForTheEnd)
{
    varn::test::ScratchFolder folder;
    // A folder opens as a stream on Linux, but every read of it fails.
    std::FILE* file = std::fopen(folder.Path().c_str(), "r");
    ASSERT_NE(file, nullptr);
    char buffer[64];
    EXPECT_THROW(ReadChunkFromFile(buffer, sizeof buffer, file), OSErr);
    std::fclose(file);
}
