// The decoded file of a multi-part post while its segments arrive: each
// segment's decoded bytes are written at the segment's offset in one work
// file ("<base>.data", as long as the whole file from the start), so nothing
// is kept per segment and nothing is read back when the file is finished.
//
// Beside it, a record ("<base>.record") says which segments are in place.
// It is made whole beside its final name, synced and renamed into place;
// after that each segment has one fixed-width slot written in place, and a
// slot is written only after the work file's bytes it stands for were synced
// (at most every kSyncBytes, when the file is finished, and when the object
// goes).  A slot that does not check out (a torn write) counts as absent:
// that segment is fetched again.  The text of the first segment before its
// data (its header block and yEnc begin and part lines) is kept in
// "<base>.head", written beside and renamed, for the decoder that names and
// files the finished file.
//
// Place may be called from several threads at once (one per connection);
// the rest is called by the one thread that owns the file at that time.
#pragma once

#include "foundation/TMutex.h"
#include "foundation/VarnTypes.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace varn {

class PlacedSegments {
public:
    // What the record keeps of one segment.
    struct Segment {
        std::uint64_t begin = 0;     // offset of its first byte in the file
        std::uint32_t length = 0;    // decoded bytes
        std::uint32_t crc = 0;       // CRC-32 of those bytes
        std::uint32_t findings = 0;  // what the decode met: bit (1 << DecodeLineResult)
        std::uint32_t declaredCRC = 0;
        bool hasDeclaredCRC = false;
    };
    // Work-file bytes written between two syncs of the record at most.
    static constexpr std::uint64_t kSyncBytes = 64ull * 1024 * 1024;

    // The files of a base path.
    static std::filesystem::path DataPath(const std::filesystem::path& base);
    static std::filesystem::path RecordPath(const std::filesystem::path& base);
    static std::filesystem::path HeadPath(const std::filesystem::path& base);

    // The files an earlier run left (with the slot count they were made
    // with); null when there are none or they are not whole (they are then
    // removed).
    static std::unique_ptr<PlacedSegments> OpenExisting(const std::filesystem::path& base);
    // New files for a file of fileSize bytes and this many slots; whatever
    // lay under those names goes.  Throws OSErr.
    static std::unique_ptr<PlacedSegments> Create(const std::filesystem::path& base, int slots,
                                                  std::uint64_t fileSize);
    // Which slots the record on disk has in place (the check made when a
    // header is read); false when there is no usable record.
    static bool ReadInPlace(const std::filesystem::path& base, std::vector<bool>& inPlace);
    // Removes the files of a base path.
    static void Remove(const std::filesystem::path& base);

    ~PlacedSegments();
    PlacedSegments(const PlacedSegments&) = delete;
    PlacedSegments& operator=(const PlacedSegments&) = delete;

    std::uint64_t FileSize() const { return fFileSize; }
    int Slots() const { return int(fSegments.size()); }
    const std::filesystem::path& Base() const { return fBase; }

    // How bytes reach the work file: all count bytes at offset, or an error
    // code.  WriteAt (pwrite) unless another is given.
    using Writer = std::function<OSErr(int fd, const void* bytes, std::size_t count, std::uint64_t offset)>;
    static OSErr WriteAt(int fd, const void* bytes, std::size_t count, std::uint64_t offset);

    // Writes a segment's bytes at its offset.  False, with nothing written,
    // for a slot outside the record or bytes that would reach outside the
    // file; file errors are thrown.
    // Another slot's claimed span (below) is never written over: false then
    // too.
    bool Place(int slot, const Segment& segment, const void* bytes, const Writer& write = nullptr);

    // A segment written piece by piece while it arrives claims its span
    // first: no other segment in place or in flight may share it, so that
    // the bytes of one that turns out bad harm no other.  False for a slot
    // already in place, a span outside the file or one that meets another's.
    bool Claim(int slot, std::uint64_t begin, std::uint32_t length);
    // Writes bytes inside the slot's claimed span: all count bytes at
    // offset, or an error code (kParamErr outside the claim).
    OSErr WriteClaimed(int slot, const void* bytes, std::size_t count, std::uint64_t offset,
                       const Writer& write = nullptr);
    // The claimed span is written whole: the segment is in place as with
    // Place.  False (nothing recorded) when it is not the claimed span.
    bool PlaceClaimed(int slot, const Segment& segment);
    // Gives a claim up: its bytes in the work file count for nothing.
    void Release(int slot);
    bool IsPlaced(int slot) const;
    // The segments in place, by slot.
    std::vector<std::pair<int, Segment>> Placed() const;

    // Keeps the head text (beside and renamed); throws OSErr.
    void SetHead(std::string_view head);
    bool HasHead() const;
    std::string Head() const;

    // Syncs the work file, then writes the slots of what was placed since
    // the last sync.  Throws OSErr.
    void Sync();
    // The file is whole: everything goes to disk (one fsync of the work
    // file); throws OSErr.
    void Finish();
    // The first bytes of the work file (the decoder's type checks).
    std::size_t ReadFront(void* out, std::size_t count) const;

    // The text of a placed segment as its part file would hold it, encoded
    // again from the work file's bytes: headerBlock (an empty line when
    // empty), then yEnc begin, part and end lines for the file name and
    // part count given.  For a file assembled from part files after all.
    // Throws OSErr.
    std::string PartText(int slot, std::string_view headerBlock, std::string_view name, int total) const;

    // The work file has been taken away (renamed): the record and the head
    // go too and the object is done.
    void Discard();

private:
    PlacedSegments(std::filesystem::path base, int dataFD, int recordFD, std::uint64_t fileSize, int slots);
    void WriteSlots(const std::vector<int>& slots);

    std::filesystem::path fBase;
    int fDataFD = -1;
    int fRecordFD = -1;
    std::uint64_t fFileSize = 0;
    mutable TMutex fMutex;
    std::vector<Segment> fSegments;
    std::vector<std::uint8_t> fPlaced;
    struct ClaimedSpan {
        int slot;
        std::uint64_t begin;
        std::uint64_t end;
    };
    // Spans being written piece by piece (a few: one per connection).
    std::vector<ClaimedSpan> fClaims;
    bool MeetsOtherLocked(int slot, std::uint64_t begin, std::uint64_t end, bool placedToo) const;
    // Placed since the last sync: their slots are written at the next.
    std::vector<int> fPending;
    std::uint64_t fPendingBytes = 0;
    bool fDiscarded = false;
    // Whether the head file is known to be there (asked of the disk once).
    mutable std::atomic<int> fHeadState{-1};
};

}  // namespace varn
