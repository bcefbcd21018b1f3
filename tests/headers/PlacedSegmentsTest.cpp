// The work file of decoded segments and its record: bytes at their place,
// slots written only once the bytes are synced, torn or foreign records not
// believed, nothing ever written outside the file.
#include "headers/PlacedSegments.h"

#include "bodies/SegmentDecode.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace varn;

namespace {

// Each test gets a new fixture, so its own folder and its own pair of files. The base is only a
// stem: DataPath and RecordPath derive the two real paths from it.
class PlacedSegmentsTest : public ::testing::Test {
protected:
    test::ScratchFolder folder;
    // Built from folder, so it must stay declared after it: members are initialized in the order
    // they are declared.
    std::filesystem::path base = folder.Path() / "3_7 file.bin segments";

    // The crc defaults to 0 for the tests that do not look at it.
    static PlacedSegments::Segment At(std::uint64_t begin, std::uint32_t length, std::uint32_t crc = 0)
    {
        PlacedSegments::Segment segment;
        segment.begin = begin;
        segment.length = length;
        segment.crc = crc;
        return segment;
    }
    // Reads the work file by its path, apart from the object that may still hold it open, so it
    // shows what has been written whether or not Sync has run. A file that cannot be opened reads
    // as an empty string.
    std::string DataFile() const
    {
        std::ifstream in(PlacedSegments::DataPath(base), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

TEST_F(PlacedSegmentsTest, BytesGoToTheirPlaceAndTheirSlotsOnlyOnceSynced)
{
    auto placed = PlacedSegments::Create(base, 4, 10);
    ASSERT_TRUE(placed);
    // Slot 2 goes first, so the bytes have to follow begin and not the order of the calls.
    ASSERT_TRUE(placed->Place(2, At(5, 5, 0x1234), "fghij"));
    ASSERT_TRUE(placed->Place(1, At(0, 5), "abcde"));
    EXPECT_EQ(DataFile(), "abcdefghij");
    std::vector<bool> inPlace;
    ASSERT_TRUE(PlacedSegments::ReadInPlace(base, inPlace));
    EXPECT_EQ(inPlace, (std::vector<bool>{false, false, false, false})) << "bytes not yet synced";
    placed->Sync();
    ASSERT_TRUE(PlacedSegments::ReadInPlace(base, inPlace));
    EXPECT_EQ(inPlace, (std::vector<bool>{false, true, true, false}));
    placed.reset();

    auto again = PlacedSegments::OpenExisting(base);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->FileSize(), 10u);
    const auto segments = again->Placed();
    ASSERT_EQ(segments.size(), 2u);
    // The list holds only the placed slots, in slot order although slot 2 was placed first, so
    // entry 1 is slot 2.
    EXPECT_EQ(segments[1].first, 2);
    EXPECT_EQ(segments[1].second.begin, 5u);
    EXPECT_EQ(segments[1].second.crc, 0x1234u);
}

TEST_F(PlacedSegmentsTest, NothingIsWrittenOutsideTheFile)
{
    auto placed = PlacedSegments::Create(base, 3, 10);
    ASSERT_TRUE(placed);
    struct Case {
        int slot;
        std::uint64_t begin;
        std::uint32_t length;
    };
    // In turn: 6 + 5 ends at 11, past 10; a start right at the end; a sum that wraps round to 2 in
    // 64 bits and would pass a plain begin + length check; a slot equal to the count; a negative
    // slot; an empty segment.
    for (const Case& c : {Case{1, 6, 5}, Case{1, 10, 1}, Case{1, ~0ull - 2, 5}, Case{3, 0, 5}, Case{-1, 0, 5},
                          Case{1, 0, 0}}) {
        SCOPED_TRACE(std::to_string(c.slot) + " " + std::to_string(c.begin));
        EXPECT_FALSE(placed->Place(c.slot, At(c.begin, c.length), "xxxxx"));
    }
    // The file has its full size from Create on, and what was never written reads as zeros.
    EXPECT_EQ(DataFile(), std::string(10, '\0'));
    EXPECT_TRUE(placed->Placed().empty());
}

TEST_F(PlacedSegmentsTest, AClaimedSpanIsWrittenInPiecesAndSharedWithNoOther)
{
    auto placed = PlacedSegments::Create(base, 5, 20);
    ASSERT_TRUE(placed);
    ASSERT_TRUE(placed->Place(1, At(0, 5), "abcde"));
    EXPECT_FALSE(placed->Claim(1, 5, 5)) << "a slot in place";
    // Bytes 4 to 8 would share byte 4 with slot 1.
    EXPECT_FALSE(placed->Claim(2, 4, 5)) << "over a segment in place";
    EXPECT_FALSE(placed->Claim(2, 18, 5)) << "past the file";
    ASSERT_TRUE(placed->Claim(2, 5, 5));
    EXPECT_FALSE(placed->Claim(2, 5, 5)) << "claimed twice";
    EXPECT_FALSE(placed->Claim(3, 9, 3)) << "over another claim";
    EXPECT_FALSE(placed->Place(3, At(8, 4), "wxyz")) << "a whole segment is not written over a claim either";
    ASSERT_TRUE(placed->Claim(3, 10, 5));

    // The last argument is a position in the file, not in the claim: pieces at 5 and 7 fill bytes
    // 5 to 9.
    EXPECT_EQ(placed->WriteClaimed(2, "fg", 2, 5), kNoErr);
    EXPECT_EQ(placed->WriteClaimed(2, "hij", 3, 7), kNoErr);
    // Bytes 9 and 10: the second is the first byte of slot 3's claim, which one slot must not
    // write for another.
    EXPECT_EQ(placed->WriteClaimed(2, "kl", 2, 9), kParamErr) << "past the claim";
    EXPECT_EQ(placed->WriteClaimed(4, "k", 1, 15), kParamErr) << "no claim";
    // A refused PlaceClaimed keeps the claim, so the right span can still be placed by the next
    // call.
    EXPECT_FALSE(placed->PlaceClaimed(2, At(5, 4))) << "not the claimed span";
    ASSERT_TRUE(placed->PlaceClaimed(2, At(5, 5, 0x77)));
    EXPECT_TRUE(placed->IsPlaced(2));

    // A claim given up leaves its bytes unplaced and its span free.
    EXPECT_EQ(placed->WriteClaimed(3, "XX", 2, 10), kNoErr);
    placed->Release(3);
    EXPECT_FALSE(placed->IsPlaced(3));
    EXPECT_EQ(placed->WriteClaimed(3, "XX", 2, 10), kParamErr);
    // Slot 4 takes the very span slot 3 gave up, and its bytes replace the XX left there.
    ASSERT_TRUE(placed->Place(4, At(10, 5), "klmno"));
    EXPECT_EQ(DataFile().substr(0, 15), "abcdefghijklmno");
    placed->Sync();
    std::vector<bool> inPlace;
    ASSERT_TRUE(PlacedSegments::ReadInPlace(base, inPlace));
    EXPECT_EQ(inPlace, (std::vector<bool>{false, true, true, false, true}));
}

TEST_F(PlacedSegmentsTest, ATornSlotOrAWorkFileCutShortIsNotBelieved)
{
    {
        auto placed = PlacedSegments::Create(base, 4, 10);
        ASSERT_TRUE(placed->Place(1, At(0, 5), "abcde"));
        ASSERT_TRUE(placed->Place(2, At(5, 5), "fghij"));
        placed->Sync();
    }
    // One byte of slot 2 changed, as a write cut short would leave it.
    const int fd = ::open(PlacedSegments::RecordPath(base).c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    // The offset is 137: 64 bytes before the slots, two slots of 32 bytes, then byte 9 of slot 2.
    ASSERT_EQ(::pwrite(fd, "\x7f", 1, 64 + 2 * 32 + 9), 1);
    ::close(fd);
    std::vector<bool> inPlace;
    ASSERT_TRUE(PlacedSegments::ReadInPlace(base, inPlace));
    EXPECT_EQ(inPlace, (std::vector<bool>{false, true, false, false}));

    auto again = PlacedSegments::OpenExisting(base);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->IsPlaced(1));
    EXPECT_FALSE(again->IsPlaced(2));
    // Closed before the work file is cut, so that the next open starts from what is on disk.
    again.reset();

    // A work file cut short is not the one the record speaks of.
    std::filesystem::resize_file(PlacedSegments::DataPath(base), 4);
    // 4 bytes are left where the record was made for 10, so the whole pair is refused, slot 1
    // included, and both files are removed.
    EXPECT_FALSE(PlacedSegments::OpenExisting(base));
    EXPECT_FALSE(std::filesystem::exists(PlacedSegments::RecordPath(base))) << "and it is not used again";
    EXPECT_FALSE(std::filesystem::exists(PlacedSegments::DataPath(base)));
}

TEST_F(PlacedSegmentsTest, APlacedSegmentIsWrittenOutAgainAsTheArticleItCameFrom)
{
    std::string bytes(3000, '\0');
    // The values wrap round the byte range many times at a changing step, so a lost or shifted
    // byte shows in the comparison.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7 + (i >> 3));
    auto placed = PlacedSegments::Create(base, 3, 5000);
    PlacedSegments::Segment segment = At(2000, 3000, 0);
    ASSERT_TRUE(placed->Place(2, segment, bytes.data()));
    const std::string text = placed->PartText(2, "Subject: x\r\n\r\n", "file.bin", 2);
    DecodedSegment decoded;
    std::vector<unsigned char> buffer;
    ASSERT_TRUE(DecodeYEncSegment(text.data(), text.size(), decoded, buffer));
    // A yEnc part line counts bytes from 1 while the decoded offset counts from 0, so this also
    // guards against being one off.
    EXPECT_EQ(decoded.offset, 2000u);
    EXPECT_EQ(decoded.fileSize, 5000u);
    // Only the first decoded.length bytes are the segment; the buffer may be longer.
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + decoded.length), bytes);
}

}  // namespace
