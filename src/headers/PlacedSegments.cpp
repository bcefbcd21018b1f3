/*
 * Keeps the decoded bytes of a multi-segment file in one full-length work file, with a record
 * beside it that lets a later run go on from the segments already on disk. Create makes these
 * files and OpenExisting takes up earlier ones; the object then owns both descriptors. A segment
 * comes in whole through Place, or in pieces through Claim, WriteClaimed and PlaceClaimed. Both
 * ways mark it in fSegments and fPlaced and queue it in fPending under fMutex, while file writes
 * run outside that lock. Sync empties the queue, flushing the work file before it writes the
 * record slots, and resuming relies on that order.
 */
#include "headers/PlacedSegments.h"

#include "foundation/FileErrors.h"
#include "foundation/VarnTypes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>

namespace varn {

namespace {

// The record: a 64-byte prologue, then one 32-byte slot per segment.  Slots
// are aligned to 32 bytes, so one never straddles a disk sector.
constexpr char kPlacedMagic[8] = {'V', 'H', 'P', 'L', 'A', 'C', 'E', '1'};
constexpr std::size_t kPlacedPrologueBytes = 64;
// Slot n starts at byte 64 + 32 * n of the record, so slot 3 starts at 160. Changing either size
// makes existing records unreadable.
constexpr std::size_t kPlacedSlotBytes = 32;
// Create leaves the slots all zero, so this bit is what tells a written slot from one never
// filled.
constexpr std::uint32_t kPlacedFlagPlaced = 1;
constexpr std::uint32_t kPlacedFlagDeclaredCRC = 2;
// More slots than a part table holds are never asked for.
constexpr int kPlacedMostSlots = 1 << 20;

// The check is stored in the last four bytes of a slot or prologue and covers the bytes before it:
// 28 of a slot's 32, 60 of the prologue's 64.
std::uint32_t PlacedCheck(const unsigned char* bytes, std::size_t count)
{
    // FNV-1a: enough to tell a torn or foreign slot from a written one.
    std::uint32_t hash = 2166136261u;
    for (std::size_t i = 0; i < count; ++i)
        hash = (hash ^ bytes[i]) * 16777619u;
    return hash;
}

// The value is copied in the machine's own byte order, and memcpy is used because the byte buffer
// promises no alignment.
void PlacedPut32(unsigned char* at, std::uint32_t value)
{
    std::memcpy(at, &value, 4);
}

void PlacedPut64(unsigned char* at, std::uint64_t value)
{
    std::memcpy(at, &value, 8);
}

std::uint32_t PlacedGet32(const unsigned char* at)
{
    std::uint32_t value;
    std::memcpy(&value, at, 4);
    return value;
}

std::uint64_t PlacedGet64(const unsigned char* at)
{
    std::uint64_t value;
    std::memcpy(&value, at, 8);
    return value;
}

// Fixed layout: begin at 0, length at 8, crc at 12, findings at 16, declaredCRC at 20, flags at
// 24, check at 28. The check goes in last because it covers all the other fields; DecodePlacedSlot
// must read the same offsets.
void EncodePlacedSlot(unsigned char* slot, const PlacedSegments::Segment& segment)
{
    std::memset(slot, 0, kPlacedSlotBytes);
    PlacedPut64(slot, segment.begin);
    PlacedPut32(slot + 8, segment.length);
    PlacedPut32(slot + 12, segment.crc);
    PlacedPut32(slot + 16, segment.findings);
    PlacedPut32(slot + 20, segment.declaredCRC);
    PlacedPut32(slot + 24, kPlacedFlagPlaced | (segment.hasDeclaredCRC ? kPlacedFlagDeclaredCRC : 0));
    PlacedPut32(slot + 28, PlacedCheck(slot, 28));
}

// Tests the flag and the check before it touches segment, so a false result leaves the caller's
// segment as it was. The range is not tested here, since the slot does not know the file size;
// callers do that.
bool DecodePlacedSlot(const unsigned char* slot, PlacedSegments::Segment& segment)
{
    const std::uint32_t flags = PlacedGet32(slot + 24);
    if (!(flags & kPlacedFlagPlaced) || PlacedGet32(slot + 28) != PlacedCheck(slot, 28))
        return false;
    segment.begin = PlacedGet64(slot);
    segment.length = PlacedGet32(slot + 8);
    segment.crc = PlacedGet32(slot + 12);
    segment.findings = PlacedGet32(slot + 16);
    segment.declaredCRC = PlacedGet32(slot + 20);
    segment.hasDeclaredCRC = (flags & kPlacedFlagDeclaredCRC) != 0;
    return true;
}

void EncodePlacedPrologue(unsigned char* prologue, std::uint64_t fileSize, int slots)
{
    // Bytes 20 to 59 carry no field but are covered by the check, so they need a fixed value.
    std::memset(prologue, 0, kPlacedPrologueBytes);
    std::memcpy(prologue, kPlacedMagic, sizeof kPlacedMagic);
    PlacedPut64(prologue + 8, fileSize);
    PlacedPut32(prologue + 16, std::uint32_t(slots));
    PlacedPut32(prologue + 60, PlacedCheck(prologue, 60));
}

bool DecodePlacedPrologue(const unsigned char* prologue, std::uint64_t& fileSize, int& slots)
{
    // The slot count is bounded here because it sizes the buffer in ReadPlacedRecord and is cast
    // to int. Zero slots are refused, as in Create.
    if (std::memcmp(prologue, kPlacedMagic, sizeof kPlacedMagic) != 0 ||
        PlacedGet32(prologue + 60) != PlacedCheck(prologue, 60) || PlacedGet32(prologue + 16) == 0 ||
        PlacedGet32(prologue + 16) > std::uint32_t(kPlacedMostSlots))
        return false;
    fileSize = PlacedGet64(prologue + 8);
    slots = int(PlacedGet32(prologue + 16));
    return true;
}


// Reads errno, so it has to be called before a close or unlink that may change it.
OSErr PlacedLastError()
{
    return OSErrFromErrno(errno);
}

// pwrite takes its own offset and does not move the descriptor's, so several threads can write
// through one descriptor at once. A short write continues where it stopped: 300 of 1000 bytes
// written leaves 700 to write at offset + 300.
void PlacedWriteAllAt(int fd, const void* bytes, std::size_t count, std::uint64_t offset)
{
    const auto* p = static_cast<const unsigned char*>(bytes);
    while (count > 0) {
        const ssize_t written = ::pwrite(fd, p, count, off_t(offset));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throw OSErr(PlacedLastError());
        }
        // No progress and no error code would otherwise keep this loop running forever.
        if (written == 0)
            throw OSErr(kIOErr);
        p += written;
        count -= std::size_t(written);
        offset += std::uint64_t(written);
    }
}

// All or nothing: reaching the end of the file before count bytes is a failure, just like a read
// error. The buffer may then be partly filled.
bool PlacedReadAllAt(int fd, void* bytes, std::size_t count, std::uint64_t offset)
{
    auto* p = static_cast<unsigned char*>(bytes);
    while (count > 0) {
        const ssize_t got = ::pread(fd, p, count, off_t(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        p += got;
        count -= std::size_t(got);
        offset += std::uint64_t(got);
    }
    return true;
}

// Reads a record whole: its file size, and the slots as they are on disk.
bool ReadPlacedRecord(int fd, std::uint64_t& fileSize, std::vector<unsigned char>& record, int& slots)
{
    unsigned char prologue[kPlacedPrologueBytes];
    if (!PlacedReadAllAt(fd, prologue, sizeof prologue, 0) || !DecodePlacedPrologue(prologue, fileSize, slots))
        return false;
    // With at most 1 << 20 slots of 32 bytes, this buffer stays within 32 MiB.
    record.assign(kPlacedSlotBytes * std::size_t(slots), 0);
    return PlacedReadAllAt(fd, record.data(), record.size(), kPlacedPrologueBytes);
}

// A rename is an entry in the folder, so the folder itself is synced to make it last through a
// crash. This is a best effort: errors are ignored, as the new file is already in place.
void SyncPlacedFolder(const std::filesystem::path& file)
{
    const int fd = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Writes bytes into a new file beside target, syncs it and renames it over
// target.
void WritePlacedBesideAndRename(const std::filesystem::path& target, const void* bytes, std::size_t count)
{
    // Each writer has a name of its own beside: two threads writing the same
    // target never write into one file.
    static std::atomic<unsigned> sWriters{0};
    // The temporary file lies in the target's own folder because rename replaces a file in one
    // step only within a file system. A target "x.record" written by process 1234 gives
    // "x.record.new1234-1" the first time.
    std::filesystem::path beside = target;
    beside += ".new" + std::to_string(getpid()) + "-" + std::to_string(++sWriters);
    const int fd = ::open(beside.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        throw OSErr(PlacedLastError());
    try {
        PlacedWriteAllAt(fd, bytes, count, 0);
        // Synced before the rename, so that the final name does not come to stand for contents
        // that have not reached the disk.
        if (::fsync(fd) != 0)
            throw OSErr(PlacedLastError());
    } catch (OSErr) {
        ::close(fd);
        ::unlink(beside.c_str());
        throw;
    }
    ::close(fd);
    if (::rename(beside.c_str(), target.c_str()) != 0) {
        // The code is taken before unlink, which may overwrite errno.
        const OSErr code = PlacedLastError();
        ::unlink(beside.c_str());
        throw OSErr(code);
    }
    SyncPlacedFolder(target);
}

// Appends to the name with += rather than adding a path component or replacing an extension: "a.b"
// with ".data" becomes "a.b.data".
std::filesystem::path PlacedWithSuffix(const std::filesystem::path& base, const char* suffix)
{
    std::filesystem::path path = base;
    path += suffix;
    return path;
}

}  // namespace

std::filesystem::path PlacedSegments::DataPath(const std::filesystem::path& base)
{
    return PlacedWithSuffix(base, ".data");
}

std::filesystem::path PlacedSegments::RecordPath(const std::filesystem::path& base)
{
    return PlacedWithSuffix(base, ".record");
}

std::filesystem::path PlacedSegments::HeadPath(const std::filesystem::path& base)
{
    return PlacedWithSuffix(base, ".head");
}

void PlacedSegments::Remove(const std::filesystem::path& base)
{
    // The record goes first: without it the rest is never used again.
    ::unlink(RecordPath(base).c_str());
    ::unlink(HeadPath(base).c_str());
    ::unlink(DataPath(base).c_str());
}

// Takes over both descriptors, which the destructor closes. All slots start as not placed;
// OpenExisting fills in the recorded ones afterwards.
PlacedSegments::PlacedSegments(std::filesystem::path base, int dataFD, int recordFD, std::uint64_t fileSize,
                               int slots)
    : fBase(std::move(base)), fDataFD(dataFD), fRecordFD(recordFD), fFileSize(fileSize),
      fSegments(std::size_t(slots)), fPlaced(std::size_t(slots), 0)
{
}

PlacedSegments::~PlacedSegments()
{
    // An exception leaving a destructor would end the program, so a failed last sync is caught
    // here. After Discard there is nothing left to record.
    if (!fDiscarded) {
        try {
            Sync();
        } catch (OSErr) {
            // What was not recorded is fetched again.
        }
    }
    if (fDataFD >= 0)
        ::close(fDataFD);
    if (fRecordFD >= 0)
        ::close(fRecordFD);
}

std::unique_ptr<PlacedSegments> PlacedSegments::Create(const std::filesystem::path& base, int slots,
                                                       std::uint64_t fileSize)
{
    if (slots <= 0 || slots > kPlacedMostSlots)
        throw OSErr(kParamErr);
    // Old files go before the new work file is made, so that an old record cannot be found beside
    // new data.
    Remove(base);
    const std::filesystem::path data = DataPath(base);
    const int dataFD = ::open(data.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (dataFD < 0)
        throw OSErr(PlacedLastError());
    // Always throws, so the code after a call to it runs only on success. The error code is
    // evaluated as the argument, before close and unlink can change errno.
    auto fail = [&](OSErr code) {
        ::close(dataFD);
        ::unlink(data.c_str());
        throw OSErr(code);
    };
    // The file has its whole length from the start: a segment that never
    // arrives leaves a gap of its own length, never a shift of what follows.
    if (::ftruncate(dataFD, off_t(fileSize)) != 0)
        fail(PlacedLastError());
    std::vector<unsigned char> record(kPlacedPrologueBytes + kPlacedSlotBytes * std::size_t(slots), 0);
    EncodePlacedPrologue(record.data(), fileSize, slots);
    const std::filesystem::path recordPath = RecordPath(base);
    // The record comes after the work file has its full length, because OpenExisting accepts a
    // record only if the work file's size matches the one it names.
    try {
        WritePlacedBesideAndRename(recordPath, record.data(), record.size());
    } catch (OSErr code) {
        fail(code);
    }
    // Opened again for reading and writing because the descriptor used for the temporary file is
    // already closed; later slot writes go through this one.
    const int recordFD = ::open(recordPath.c_str(), O_RDWR | O_CLOEXEC);
    if (recordFD < 0) {
        const OSErr code = PlacedLastError();
        ::unlink(recordPath.c_str());
        fail(code);
    }
    return std::unique_ptr<PlacedSegments>(new PlacedSegments(base, dataFD, recordFD, fileSize, slots));
}

std::unique_ptr<PlacedSegments> PlacedSegments::OpenExisting(const std::filesystem::path& base)
{
    const std::filesystem::path recordPath = RecordPath(base);
    const int recordFD = ::open(recordPath.c_str(), O_RDWR | O_CLOEXEC);
    if (recordFD < 0)
        return nullptr;
    std::vector<unsigned char> record;
    std::uint64_t fileSize = 0;
    int slots = 0;
    // Opened before anything is checked, so that every later failure runs through the one cleanup
    // below.
    const int dataFD = ::open(DataPath(base).c_str(), O_RDWR | O_CLOEXEC);
    struct stat info {};
    if (!ReadPlacedRecord(recordFD, fileSize, record, slots) || dataFD < 0 || ::fstat(dataFD, &info) != 0 ||
        std::uint64_t(info.st_size) != fileSize) {
        // Not a record of ours, or its work file is gone or cut: neither is
        // used again.
        if (dataFD >= 0)
            ::close(dataFD);
        ::close(recordFD);
        Remove(base);
        return nullptr;
    }
    std::unique_ptr<PlacedSegments> placed(new PlacedSegments(base, dataFD, recordFD, fileSize, slots));
    for (int i = 0; i < slots; ++i) {
        Segment segment;
        // A slot that fails its check, or whose span ends beyond the file, simply stays unplaced;
        // the other slots are still used.
        if (DecodePlacedSlot(record.data() + kPlacedSlotBytes * std::size_t(i), segment) &&
            segment.begin + segment.length <= fileSize) {
            placed->fSegments[std::size_t(i)] = segment;
            placed->fPlaced[std::size_t(i)] = 1;
        }
    }
    return placed;
}

// Opens the record read-only and removes nothing, unlike OpenExisting. When it returns false,
// inPlace keeps its former contents.
bool PlacedSegments::ReadInPlace(const std::filesystem::path& base, std::vector<bool>& inPlace)
{
    const int fd = ::open(RecordPath(base).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    std::vector<unsigned char> record;
    std::uint64_t fileSize = 0;
    int slots = 0;
    const bool read = ReadPlacedRecord(fd, fileSize, record, slots);
    ::close(fd);
    if (!read)
        return false;
    inPlace.assign(std::size_t(slots), false);
    for (int i = 0; i < slots; ++i) {
        Segment segment;
        inPlace[std::size_t(i)] = DecodePlacedSlot(record.data() + kPlacedSlotBytes * std::size_t(i), segment) &&
                                  segment.begin + segment.length <= fileSize;
    }
    return true;
}

// Turns the thrown error into a returned code, so that it has the form of a Writer and can stand
// in for one.
OSErr PlacedSegments::WriteAt(int fd, const void* bytes, std::size_t count, std::uint64_t offset)
{
    try {
        PlacedWriteAllAt(fd, bytes, count, offset);
    } catch (OSErr code) {
        return code;
    }
    return kNoErr;
}

// The caller holds fMutex. Spans are half open, so neighbours do not meet: [0, 100) and [100, 200)
// are apart, while [0, 101) and [100, 200) share byte 100. The slot's own claim and placed segment
// are skipped, and placedToo adds a pass over all slots.
bool PlacedSegments::MeetsOtherLocked(int slot, std::uint64_t begin, std::uint64_t end, bool placedToo) const
{
    for (const ClaimedSpan& claim : fClaims)
        if (claim.slot != slot && claim.begin < end && begin < claim.end)
            return true;
    if (placedToo)
        for (std::size_t i = 0; i < fSegments.size(); ++i)
            if (fPlaced[i] && int(i) != slot && fSegments[i].begin < end &&
                begin < fSegments[i].begin + fSegments[i].length)
                return true;
    return false;
}

bool PlacedSegments::Place(int slot, const Segment& segment, const void* bytes, const Writer& write)
{
    // begin is tested against the file size first, so the subtraction cannot wrap. In a file of
    // 1000 bytes, begin 900 allows a length of 100 but not 101.
    if (slot < 0 || slot >= Slots() || segment.length == 0 || segment.begin >= fFileSize ||
        segment.length > fFileSize - segment.begin)
        return false;
    {
        SMutexLock lock(fMutex);
        if (MeetsOtherLocked(slot, segment.begin, segment.begin + segment.length, false))
            return false;
    }
    // Written without the lock, so that connections do not wait for each other's disk writes. The
    // slot is marked only after this succeeds, since a marked slot may be recorded by the next
    // Sync.
    const OSErr written = write ? write(fDataFD, bytes, segment.length, segment.begin)
                                : WriteAt(fDataFD, bytes, segment.length, segment.begin);
    if (written != kNoErr)
        throw OSErr(written);
    bool syncDue = false;
    {
        SMutexLock lock(fMutex);
        fSegments[std::size_t(slot)] = segment;
        fPlaced[std::size_t(slot)] = 1;
        fPending.push_back(slot);
        fPendingBytes += segment.length;
        // With segments of 750000 bytes, the 90th brings the total to 67500000, past the 67108864
        // of kSyncBytes, and makes a sync due.
        syncDue = fPendingBytes >= kSyncBytes;
    }
    // Called after the lock is released, because Sync takes fMutex itself.
    if (syncDue)
        Sync();
    return true;
}

bool PlacedSegments::Claim(int slot, std::uint64_t begin, std::uint32_t length)
{
    if (slot < 0 || slot >= Slots() || length == 0 || begin >= fFileSize || length > fFileSize - begin)
        return false;
    // The tests and the new entry share one hold of the lock; otherwise two threads could both
    // find a span free and both claim it.
    SMutexLock lock(fMutex);
    if (fPlaced[std::size_t(slot)] || MeetsOtherLocked(slot, begin, begin + length, true))
        return false;
    // MeetsOtherLocked skips the slot's own claim, so a second claim for the same slot has to be
    // caught here. One claim per slot is what lets the other methods look a claim up by slot
    // alone.
    for (const ClaimedSpan& claim : fClaims)
        if (claim.slot == slot)
            return false;
    fClaims.push_back({slot, begin, begin + length});
    return true;
}

OSErr PlacedSegments::WriteClaimed(int slot, const void* bytes, std::size_t count, std::uint64_t offset,
                                   const Writer& write)
{
    {
        // The lock covers only the lookup of the claim; the write itself runs outside it, so other
        // connections can go on.
        SMutexLock lock(fMutex);
        const auto claim = std::find_if(fClaims.begin(), fClaims.end(),
                                        [slot](const ClaimedSpan& c) { return c.slot == slot; });
        if (claim == fClaims.end() || offset < claim->begin || count > claim->end - offset)
            return kParamErr;
    }
    // An empty piece succeeds without calling the writer, but only for a slot that holds a claim.
    if (count == 0)
        return kNoErr;
    return write ? write(fDataFD, bytes, count, offset) : WriteAt(fDataFD, bytes, count, offset);
}

bool PlacedSegments::PlaceClaimed(int slot, const Segment& segment)
{
    bool syncDue = false;
    {
        SMutexLock lock(fMutex);
        const auto claim = std::find_if(fClaims.begin(), fClaims.end(),
                                        [slot](const ClaimedSpan& c) { return c.slot == slot; });
        if (claim == fClaims.end() || claim->begin != segment.begin ||
            claim->end != segment.begin + segment.length)
            return false;
        // The claim goes and the slot is marked within one hold of the lock. In between, the span
        // would be neither claimed nor placed, and another Claim could take it.
        fClaims.erase(claim);
        fSegments[std::size_t(slot)] = segment;
        fPlaced[std::size_t(slot)] = 1;
        fPending.push_back(slot);
        fPendingBytes += segment.length;
        syncDue = fPendingBytes >= kSyncBytes;
    }
    if (syncDue)
        Sync();
    return true;
}

// Does nothing when the slot has no claim, so calling it after PlaceClaimed does no harm. The slot
// can then be claimed again.
void PlacedSegments::Release(int slot)
{
    SMutexLock lock(fMutex);
    fClaims.erase(std::remove_if(fClaims.begin(), fClaims.end(), [slot](const ClaimedSpan& c) { return c.slot == slot; }),
                  fClaims.end());
}

bool PlacedSegments::IsPlaced(int slot) const
{
    SMutexLock lock(fMutex);
    return slot >= 0 && slot < Slots() && fPlaced[std::size_t(slot)] != 0;
}

// Returns copies made under the lock, so the result does not follow segments placed later.
std::vector<std::pair<int, PlacedSegments::Segment>> PlacedSegments::Placed() const
{
    SMutexLock lock(fMutex);
    std::vector<std::pair<int, Segment>> placed;
    for (int i = 0; i < Slots(); ++i)
        if (fPlaced[std::size_t(i)])
            placed.emplace_back(i, fSegments[std::size_t(i)]);
    return placed;
}

void PlacedSegments::SetHead(std::string_view head)
{
    WritePlacedBesideAndRename(HeadPath(fBase), head.data(), head.size());
    // Set only once the head file is in place: a failed write throws before this line and leaves
    // the state as it was.
    fHeadState = 1;
}

bool PlacedSegments::HasHead() const
{
    // -1 means not yet asked, 0 absent, 1 present. Only the first call looks at the disk, so a
    // head file that appears or goes by other means afterwards is not noticed.
    int state = fHeadState.load();
    if (state < 0) {
        std::error_code error;
        state = std::filesystem::is_regular_file(HeadPath(fBase), error) ? 1 : 0;
        fHeadState = state;
    }
    return state == 1;
}

// Gives an empty string when the file cannot be opened, the same as for an empty head; HasHead
// tells whether a file is there.
std::string PlacedSegments::Head() const
{
    const int fd = ::open(HeadPath(fBase).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::string();
    std::string head;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        head.append(buffer, std::size_t(got));
    }
    ::close(fd);
    return head;
}

void PlacedSegments::Sync()
{
    std::vector<int> slots;
    {
        SMutexLock lock(fMutex);
        // The queue is taken before the flush. A segment placed while the flush runs joins the new
        // queue and waits for the next Sync, because this flush may not cover its bytes.
        slots.swap(fPending);
        fPendingBytes = 0;
    }
    if (slots.empty())
        return;
    // The bytes first: a slot on disk always stands for bytes on disk.
    if (::fdatasync(fDataFD) != 0) {
        const OSErr code = PlacedLastError();
        SMutexLock lock(fMutex);
        // The slots go back into the queue, next to those added meanwhile, so that a later Sync
        // takes them up again.
        fPending.insert(fPending.end(), slots.begin(), slots.end());
        throw OSErr(code);
    }
    WriteSlots(slots);
}

// Copies the segments under the lock and writes them outside it. The record is not synced here: a
// slot lost in a crash reads as absent, which only means that its segment is fetched again.
void PlacedSegments::WriteSlots(const std::vector<int>& slots)
{
    std::vector<std::pair<int, Segment>> segments;
    {
        SMutexLock lock(fMutex);
        for (int slot : slots)
            segments.emplace_back(slot, fSegments[std::size_t(slot)]);
    }
    unsigned char bytes[kPlacedSlotBytes];
    for (const auto& [slot, segment] : segments) {
        EncodePlacedSlot(bytes, segment);
        // Each slot has its own 32 bytes, so writing one leaves its neighbours alone.
        PlacedWriteAllAt(fRecordFD, bytes, kPlacedSlotBytes, kPlacedPrologueBytes + kPlacedSlotBytes * std::uint64_t(slot));
    }
}

// Sync returns early when nothing is queued, so the work file gets its own fsync here, which also
// covers metadata that fdatasync may leave out. Whether all slots are placed is not tested.
void PlacedSegments::Finish()
{
    Sync();
    if (::fsync(fDataFD) != 0)
        throw OSErr(PlacedLastError());
}

std::size_t PlacedSegments::ReadFront(void* out, std::size_t count) const
{
    // PlacedReadAllAt fails at the end of the file, so the count is cut first: asking 512 bytes of
    // a 100-byte file returns 100. A read error returns 0.
    count = std::size_t(std::min<std::uint64_t>(count, fFileSize));
    return PlacedReadAllAt(fDataFD, out, count, 0) ? count : 0;
}

// Copies the segment's entry under the lock, reads its bytes back from the work file and encodes
// them as yEnc. The slot number is written as the part number just as it is. A slot that is not
// placed throws kParamErr.
std::string PlacedSegments::PartText(int slot, std::string_view headerBlock, std::string_view name, int total) const
{
    Segment segment;
    {
        SMutexLock lock(fMutex);
        if (slot < 0 || slot >= Slots() || !fPlaced[std::size_t(slot)])
            throw OSErr(kParamErr);
        segment = fSegments[std::size_t(slot)];
    }
    std::vector<unsigned char> bytes(segment.length);
    if (!PlacedReadAllAt(fDataFD, bytes.data(), bytes.size(), segment.begin))
        throw OSErr(kIOErr);
    std::string text = headerBlock.empty() ? std::string("\r\n") : std::string(headerBlock);
    char line[160];
    std::snprintf(line, sizeof line, "=ybegin part=%d total=%d line=128 size=%llu name=", slot, total,
                  static_cast<unsigned long long>(fFileSize));
    text += line;
    // The name is appended directly because its length is not bounded, while line holds 160 bytes.
    text += name;
    // yEnc counts bytes from 1 and includes the last one: a segment at offset 0 with 100 bytes
    // gives begin=1 end=100.
    std::snprintf(line, sizeof line, "\r\n=ypart begin=%llu end=%llu\r\n",
                  static_cast<unsigned long long>(segment.begin + 1),
                  static_cast<unsigned long long>(segment.begin + segment.length));
    text += line;
    // Leaves room for about five percent of escapes and line ends; data with more escapes just
    // makes the string grow.
    text.reserve(text.size() + bytes.size() * 105 / 100 + 256);
    constexpr std::size_t kLine = 128;
    std::size_t column = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i] + 42);
        // True for the first and last character of a line, including the end of a shorter last
        // line. Spaces and tabs are escaped only there, where they could be stripped on the way.
        const bool lineEdge = column == 0 || column + 1 >= kLine || i + 1 == bytes.size();
        // These characters would break the line structure or the escaping itself, and a dot at the
        // start of a line has a special meaning in NNTP. Byte 214 plus 42 wraps to 0 and becomes
        // "=@"; byte 4 becomes a dot, written at a line start as "=n".
        if (c == 0 || c == '\n' || c == '\r' || c == '=' || (lineEdge && (c == ' ' || c == '\t')) ||
            (column == 0 && c == '.')) {
            text += '=';
            text += static_cast<char>(c + 64);
            column += 2;
        } else {
            text += static_cast<char>(c);
            ++column;
        }
        // An escape pair is never split, so one that starts at column 127 makes a line of 129
        // characters.
        if (column >= kLine) {
            text += "\r\n";
            column = 0;
        }
    }
    if (column > 0)
        text += "\r\n";
    // The declared CRC is preferred, so that a segment whose bytes do not match it still shows the
    // mismatch to whoever decodes this text.
    std::snprintf(line, sizeof line, "=yend size=%u part=%d pcrc32=%08x\r\n", segment.length, slot,
                  segment.hasDeclaredCRC ? segment.declaredCRC : segment.crc);
    text += line;
    return text;
}

// Call it after the work file has been renamed: a file still under its ".data" name is deleted
// here. The descriptors stay open until the object goes, and the flag keeps the destructor from
// syncing.
void PlacedSegments::Discard()
{
    fDiscarded = true;
    {
        SMutexLock lock(fMutex);
        fPending.clear();
        fPendingBytes = 0;
    }
    ::unlink(RecordPath(fBase).c_str());
    ::unlink(HeadPath(fBase).c_str());
    ::unlink(DataPath(fBase).c_str());
}

}  // namespace varn
