/*
 * Exercises byte streams that keep their data in a memory block and in a file, and after them
 * plain whole-file operations. The counted calls take the count by reference: it goes in as the
 * number of bytes wanted and comes out as the number moved, so the tests set it again before the
 * next call. A marker outside the data is clamped by the memory stream but reported by throwing
 * from the file stream. The disk tests work in a scratch folder and compare the result with the
 * file as read from outside the class.
 */
#include "foundation/FileErrors.h"
#include "foundation/TFileStream.h"
#include "foundation/THandleStream.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace varn;
using varn::test::ScratchFolder;

namespace {

// Writes text without its NUL. PutBytes changes its count argument, so a named variable is needed
// here. A failed ASSERT leaves only this helper, and the calling test goes on.
void Fill(TStream& stream, const char* text)
{
    std::int64_t count = std::int64_t(std::strlen(text));
    ASSERT_EQ(stream.PutBytes(text, count), kNoErr);
}

}  // namespace

TEST(THandleStream, SetMarkerFollowsModeAndClamps)
{
    // An offset from the end counts backwards: 3 gives 10 - 3 = 7, while -4 would give 14 and is
    // clamped to 10. From the marker, 2 - 5 = -3 is clamped to 0. The modes 9 and 0 name no
    // origin, so the marker stays at 4.
    struct Case {
        std::int64_t from, offset;
        int mode;
        std::int64_t expected;
    } cases[] = {
        {0, 3, streamFrom_End, 7},     {0, 20, streamFrom_Start, 10}, {2, -5, streamFrom_Marker, 0},
        {2, 3, streamFrom_Marker, 5},  {0, -4, streamFrom_End, 10},   {4, 1, 9, 4},
        {4, 1, 0, 4},
    };
    for (const Case& c : cases) {
        THandleStream stream;
        Fill(stream, "0123456789");
        stream.SetMarker(c.from, streamFrom_Start);
        EXPECT_EQ(stream.SetMarker(c.offset, c.mode), c.expected) << c.from << " " << c.offset << " " << c.mode;
        EXPECT_EQ(stream.GetMarker(), c.expected);
    }
}

TEST(THandleStream, ReadsPastTheEndAreCutAndReported)
{
    THandleStream stream;
    Fill(stream, "0123456789");
    char buffer[16] = {};
    stream.SetMarker(6, streamFrom_Start);
    EXPECT_EQ(stream.PeekData(buffer, 2), 2);
    EXPECT_EQ(stream.GetMarker(), 6);

    // From marker 6 only 4 of the 8 bytes wanted are left. They are delivered all the same, so a
    // caller that gets the error must still look at count.
    std::int64_t count = 8;
    EXPECT_EQ(stream.GetBytes(buffer, count), kStreamReadErr);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(std::string(buffer, 4), "6789");
    EXPECT_EQ(stream.GetMarker(), 10);

    stream.SetMarker(8, streamFrom_Start);
    // ReadData reports a short read only by its result, here 2 of 5, and leaves the marker at the
    // end. ReadBlock accepts no short read and throws because not even one byte remains.
    EXPECT_EQ(stream.ReadData(buffer, 5), 2);
    EXPECT_THROW(stream.ReadBlock(buffer, 1), OSErr);

    stream.SetMarker(9, streamFrom_Start);
    // Shortening the stream to 4 also pulls the marker back from 9, so it cannot point past the
    // data.
    stream.SetLength(4);
    EXPECT_EQ(stream.GetMarker(), 4);
    EXPECT_EQ(stream.GetLength(), 4);
    EXPECT_EQ(GetHandleSize(stream.GetDataHandle()), 4u);
}

TEST(THandleStream, WriteThatCannotGrowIsCutToTheRoomThere)
{
    THandleStream stream;
    Fill(stream, "0123456789");
    stream.SetMarker(8, streamFrom_Start);
    HLock(stream.GetDataHandle());  // a locked block cannot grow
    std::int64_t count = 5;
    // Marker 8 in a block of 10 leaves room for two bytes, so "ab" replaces "89" and the length
    // stays 10.
    EXPECT_EQ(stream.PutBytes("abcde", count), kMemFullErr);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(stream.GetLength(), 10);
    EXPECT_EQ(std::string(stream.GetDataHandle()->Data(), 10), "01234567ab");
    HUnlock(stream.GetDataHandle());
}

// The base class has no storage: it fails both transfers and sets count to 0, so that nobody takes
// the bytes as moved.
TEST(TStream, BaseStreamMovesNothing)
{
    TStream stream;
    char buffer[4];
    std::int64_t count = 4;
    EXPECT_EQ(stream.PutBytes("abcd", count), kStreamWriteErr);
    EXPECT_EQ(count, 0);
    count = 4;
    EXPECT_EQ(stream.GetBytes(buffer, count), kStreamReadErr);
    EXPECT_EQ(count, 0);
}

TEST(TFileStream, PositionsReadsAndWritesTheOpenFile)
{
    ScratchFolder folder;
    varn::test::WriteText(folder / "ten", "0123456789");
    TFileStream stream;
    stream.Specify(folder.Path(), "ten");
    ASSERT_TRUE(stream.FileExists());
    stream.OpenFile(kFileReadWritePermission);

    EXPECT_EQ(stream.SetMarker(1, streamFrom_End), 9);
    char c = 0;
    EXPECT_EQ(stream.PeekData(&c, 1), 1);
    EXPECT_EQ(c, '9');
    EXPECT_EQ(stream.GetMarker(), 9);

    EXPECT_THROW(stream.SetMarker(-1, streamFrom_Start), OSErr);
    // The value of the exception matters here, which EXPECT_THROW does not check; ADD_FAILURE
    // catches the case that nothing is thrown.
    try {
        stream.SetMarker(20, streamFrom_Start);
        ADD_FAILURE() << "no end-of-file error";
    } catch (OSErr err) {
        EXPECT_EQ(err, kEndOfFileErr);
    }
    // The refused move to 20 has still changed the marker, from 9 to the end of the file at 10.
    EXPECT_EQ(stream.GetMarker(), 10);

    char buffer[8];
    stream.SetMarker(6, streamFrom_Start);
    std::int64_t count = 8;
    // The same short read as on the memory stream, 4 of 8 bytes, but with the end-of-file code
    // instead of kStreamReadErr.
    EXPECT_EQ(stream.GetBytes(buffer, count), kEndOfFileErr);
    EXPECT_EQ(count, 4);

    stream.SetMarker(0, streamFrom_End);
    count = 2;
    EXPECT_EQ(stream.PutBytes("ab", count), kNoErr);
    EXPECT_EQ(stream.GetLength(), 12);
    stream.SetLength(5);
    EXPECT_EQ(stream.GetMarker(), 5);
    stream.CloseFile();
    EXPECT_EQ(varn::test::ReadText(folder / "ten"), "01234");
}

TEST(TFile, WriteReplacesAppendAddsAndReadBytesReadsFromThePosition)
{
    ScratchFolder folder;
    varn::test::WriteText(folder / "data", std::string(100, 'x'));
    TFile file;
    file.Specify(folder.Path(), "data");
    EXPECT_EQ(file.ReadFile(), nullptr) << "not open yet";
    file.OpenFile(kFileReadWritePermission);
    // The file held 100 bytes before. A data size of 3 afterwards shows that the old tail was cut
    // off and not just overwritten at the front.
    EXPECT_EQ(file.WriteFile("abc", 3), 3);
    EXPECT_EQ(file.GetDataSize(), 3);
    EXPECT_EQ(file.AppendFile("de", 2), 2);

    Handle all = file.ReadFile();
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(std::string(all->Data(), all->Size()), "abcde");
    // The handle returned by ReadFile is the caller's to dispose of, and so is the one from
    // ReadBytes below.
    DisposeHandle(all);

    std::int64_t read = 0;
    // Here the way back from the end is a negative offset, unlike SetMarker, where it is positive.
    // Position 5 - 2 = 3 leaves two of the ten bytes asked for, and the handle is only as large as
    // what was read.
    Handle tail = file.ReadBytes(10, kFileFromEnd, -2, read);
    ASSERT_NE(tail, nullptr);
    EXPECT_EQ(read, 2);
    EXPECT_EQ(std::string(tail->Data(), tail->Size()), "de");
    DisposeHandle(tail);
    file.CloseFile();
    EXPECT_EQ(file.GetForkRef(), -1);
    EXPECT_EQ(varn::test::ReadText(folder / "data"), "abcde");
    EXPECT_EQ(file.WriteFile("zz", 2), 0) << "closed";
}

TEST(TFile, CreateMakesTakenNamesUniqueAndDeleteNeedsAKnownFile)
{
    ScratchFolder folder;
    varn::test::WriteText(folder / "log.txt", "old");
    varn::test::WriteText(folder / "notes", "old");
    // The number goes before the extension, log_1.txt, and to the end as .1 when there is no
    // extension. A free name is kept. The object then carries the name and path it really created.
    struct Case {
        const char* name;
        const char* created;
    } cases[] = {{"log.txt", "log_1.txt"}, {"notes", "notes.1"}, {"fresh.txt", "fresh.txt"}};
    for (const Case& c : cases) {
        TFile file;
        file.Specify(folder.Path(), c.name);
        file.CreateFile('ttxt', 'TEXT');
        EXPECT_TRUE(file.Exists());
        EXPECT_EQ(file.GetName(), c.created);
        EXPECT_EQ(file.GetPath(), (folder / c.created).string());
        EXPECT_EQ(varn::test::ReadText(folder / c.created), "");
    }
    EXPECT_EQ(varn::test::ReadText(folder / "log.txt"), "old") << "the taken file is untouched";

    TFile file;
    file.Specify(folder.Path(), "log.txt");
    file.DeleteFile();  // not known to exist yet: nothing happens
    EXPECT_TRUE(std::filesystem::exists(folder / "log.txt"));
    // FileExists makes the file known to the object, and only after that does DeleteFile act. The
    // deletion also resets what Exists reports.
    ASSERT_TRUE(file.FileExists());
    file.DeleteFile();
    EXPECT_FALSE(std::filesystem::exists(folder / "log.txt"));
    EXPECT_FALSE(file.Exists());

    TFile missing;
    missing.Specify(folder.Path(), "absent");
    try {
        missing.OpenFile(kFileReadPermission);
        ADD_FAILURE() << "opened a missing file";
    } catch (OSErr err) {
        EXPECT_EQ(err, kFileNotFoundErr);
    }
}
