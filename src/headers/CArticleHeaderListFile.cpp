// The file side of CArticleHeaderList: the header file with its three header
// lines, reading it in chunks, expiry on load, commits (in-place rewrites
// of changed records, on thresholds and a 5-second timer), compaction into
// a new file that replaces the old one, and clearing.
//
// File layout: "9\n", "%08X\t%08X\n" (header count, last record ID),
// "%02d\t%02d\t%04d\n" (list type, 0, 0), then one record per line.
#include "headers/CArticleHeaderList.h"

#include "foundation/FileErrors.h"
#include "foundation/FileNames.h"
#include "foundation/LargeBlocks.h"
#include "foundation/LString.h"
#include "foundation/LocalizedStrings.h"
#include "foundation/ProgramDate.h"
#include "headers/CArticleHeader.h"
#include "headers/CErrorHeader.h"
#include "headers/HeaderMessageSet.h"
#include "headers/HeaderRecordFields.h"
#include "headers/HeaderServices.h"
#include "headers/CThreadTree.h"
#include "headers/CThreadTreeEntry.h"
#include "headers/HeaderTreeSeams.h"
#include "headers/OpenAddressing.h"
#include "headers/TreeLoadBatch.h"
#include "headers/TreeLocks.h"
#include "platform/AtomicFile.h"
#include "platform/MainLoopTimer.h"
#include "platform/MainThreadQueue.h"
#include "store/ErrorLog.h"

#include <algorithm>
#include <functional>
#include <atomic>
#include <new>
#include <type_traits>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <mutex>
#include <sys/mman.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace varn {

namespace {

constexpr const char* kTempSaveName = "Varnholt Temp Save";
constexpr int kCompactionFailedList = 3222;
constexpr int kCompactionFailedIndex = 7;
constexpr int kProgressList = 6100;
constexpr int kPurgingOldArticlesIndex = 27;
// The smallest record a header file can hold; used to bound the array's
// pre-sizing by the file's length.
constexpr std::int64_t kSmallestRecord = 64;

// How many threads read a file with left bytes of records of the version:
// one for a small file or an older version (whose records an older layout
// reads field by field), else as many as the settings allow.
std::size_t ParallelLoadWorkers(std::int64_t left, std::int32_t version)
{
    const ParallelLoadSettings& settings = GetParallelLoadSettings();
    if (version != kCurrentHeaderFileVersion || left < settings.minimumBytes)
        return 1;
    std::size_t workers = settings.workers;
    // Half the cores, at most four: more threads mostly wait for memory
    // and for the loading thread, which enters every header.
    if (workers == 0)
        workers = std::clamp<std::size_t>(std::thread::hardware_concurrency() / 2, 1, 4);
    return workers;
}

OSErr LastError()
{
    OSErr err = OSErrFromErrno(errno);
    return err ? err : kIOErr;
}

// Creates a new, empty file named name (or a free variant of it) in folder.
OSErr CreateFreshFile(const std::filesystem::path& folder, std::filesystem::path& file)
{
    std::string name = kTempSaveName;
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::filesystem::path candidate = folder / name;
        int fd = ::open(candidate.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
        OSErr err = fd >= 0 ? kNoErr : LastError();
        if (attempt > 0)
            ReleaseFreeName(candidate);   // the name the search below handed out
        if (fd >= 0) {
            ::close(fd);
            file = candidate;
            return kNoErr;
        }
        if (err != kDuplicateFileErr || attempt == 1)
            return err;
        OSErr free = AppendUnicodeName(folder, name);
        if (free != kFileNotFoundErr)
            return free ? free : kDuplicateFileErr;
    }
    return kDuplicateFileErr;
}

}  // namespace

// ---- opening and creating --------------------------------------------------------

void CArticleHeaderList::OpenFile()
{
    if (fFile.IsOpen())
        return;
    if (fFilePath.empty() && fMessageSet) {
        if (std::optional<URL> url = fMessageSet->GetFileURL(kSetFileKindHeaders, false, nullptr, nullptr))
            fFilePath = url->FilePath();
    }
    if (fFilePath.empty())
        throw OSErr(kNilPointerErr);
    OSErr err;
    {
        SMutexLock lock(fFileMutex);
        err = fFile.Open(fFilePath, "r+");
        if (err == kNoErr) {
            fFile.Seek(0);
            return;
        }
    }
    if (err != kFileNotFoundErr && err != kBadNameErr) {
        struct stat info {};
        if (::stat(fFilePath.c_str(), &info) == 0)
            throw OSErr(err ? err : kOpenErr);
    }
    if (err == kBadNameErr && fMessageSet) {
        fMessageSet->DetermineFileNameX();
        if (std::optional<URL> url = fMessageSet->GetFileURL(kSetFileKindHeaders, false, nullptr, nullptr))
            fFilePath = url->FilePath();
        fMessageSet->CommitSetList();
    }
    CreateFile();
}

void CArticleHeaderList::CreateFile()
{
    std::error_code exists;
    if (!std::filesystem::exists(fFilePath, exists)) {
        try {
            InitFile();
        } catch (...) {
            fFile.Close();
            throw;
        }
    } else {
        SMutexLock lock(fFileMutex);
        OSErr err = fFile.Open(fFilePath, "r+");
        if (err)
            throw err;
    }
    SMutexLock lock(fFileMutex);
    fFile.Seek(0);
}

// Writes the three header lines into a new file beside the header file and
// puts it in the header file's place.
void CArticleHeaderList::WriteFreshFile()
{
    int error = platform::WriteFileAtomically(fFilePath, FormatFileHeader(), 0600);
    if (error != 0) {
        OSErr err = OSErrFromErrno(error);
        throw OSErr(err ? err : kWriteErr);
    }
}

void CArticleHeaderList::InitFile()
{
    SMutexLock lock(fFileMutex);
    fFile.Close();
    WriteFreshFile();
    OSErr err = fFile.Open(fFilePath, "r+");
    if (err)
        throw err;
    fFileLength = fFile.Length();
}

void CArticleHeaderList::SeekToEndOfFile()
{
    if (!fFile.IsOpen())
        throw OSErr(kNilPointerErr);
    SMutexLock lock(fFileMutex);
    fFile.SeekToEnd();
}

void CArticleHeaderList::FlushFile()
{
    SMutexLock lock(fFileMutex);
    if (fFile.IsOpen())
        fFile.Flush(true);
    fUnflushedWrites = 0;
}

std::int64_t CArticleHeaderList::CheckFileLength()
{
    SMutexLock lock(fFileMutex);
    fFileLength = fFile.IsOpen() ? fFile.Length() : 0;
    return fFileLength;
}

// Counts an in-place write and hands it to the system at once, so the file
// shows it; every hundredth write is also synchronised to the disk.  Called
// with the file lock.
void CArticleHeaderList::CountWrite()
{
    const bool sync = fUnflushedWrites >= kFlushEveryWrites;
    fFile.Flush(sync);
    if (sync)
        fUnflushedWrites = 0;
    ++fUnflushedWrites;
}

std::string CArticleHeaderList::FormatFileHeader() const
{
    char text[64];
    std::snprintf(text, sizeof text, "%d\n%08X\t%08X\n%02d\t%02d\t%04d\n", int(kCurrentHeaderFileVersion),
                  unsigned(GetCount()), unsigned(fNextRecordID), int(fListType), 0, 0);
    return text;
}

void CArticleHeaderList::WriteFileHeader(THeaderFileStream* stream)
{
    THeaderFileStream* target = stream ? stream : &fFile;
    if (!target->IsOpen())
        throw OSErr(kNilPointerErr);
    if (!target->Seek(0))
        return;
    target->Write(FormatFileHeader());
}

// ---- reading by several threads ---------------------------------------------------

ParallelLoadSettings& GetParallelLoadSettings()
{
    static ParallelLoadSettings settings;
    return settings;
}

LoadRecentTexts* CArticleHeaderList::LoadRecent() const
{
    if (const HeaderLoadWorker* worker = CurrentHeaderLoadWorker(); worker && worker->list == this)
        return worker->recent;
    return fLoadRecent;
}

// Reads the records of a large file with several threads and enters them as
// the reading by one thread (ReadChunk) does.  The file is read in chunks
// that end after a line end, each cut at line ends into ranges; threads read
// the ranges into headers (CArticleHeader::ParseRecord) with arenas and
// recent texts of their own, and the loading thread enters the headers in
// file order (FinishRecord, the array, the lookup tables, the trees), so
// that the list, its tables and what is marked for compaction come out as
// the reading by one thread leaves them.
//
// The work streams through a few chunk buffers: the helper threads, started
// once for the whole file, read the next chunk from the file and the ranges
// of the chunks read, while the loading thread enters each range as soon as
// it is read (and reads ranges itself while the next one it needs is still
// being read).  A buffer is filled again once its chunk is entered and its
// headers placed in the trees.  A thread that has read a range hands its
// arena blocks to the list before it reports the range read, so that the
// headers are the list's before anything may free or change them.  The
// helpers take no lock but the list's pool mutex (for shared texts) and the
// reader's schedule lock (a leaf, held only to take and report work); the
// loading thread holds neither while it enters headers.
// The memory the records of a parallel read take: one region of huge pages
// that the ranges' record vectors are carved from, so that filling them
// takes a page fault per 2 MB rather than one per 4 KB.  What does not fit
// comes from the heap.  Carved memory goes back only with the region (a
// range keeps its vector's storage from chunk to chunk).  Each range is
// read by one thread at a time, but several threads carve at once: the
// carving point is atomic.
class RecordMemory {
public:
    RecordMemory() = default;
    ~RecordMemory() { FreeLargeBlock(fStart, fSize); }
    RecordMemory(const RecordMemory&) = delete;
    RecordMemory& operator=(const RecordMemory&) = delete;

    // Makes a region of at least bytes bytes (once).
    void Reserve(std::size_t bytes)
    {
        if (fStart || bytes == 0)
            return;
        fStart = static_cast<char*>(AllocateLargeBlock(bytes));
        fSize = bytes;
    }
    void* Allocate(std::size_t bytes)
    {
        const std::size_t rounded = (bytes + 63) / 64 * 64;
        if (fStart) {
            std::size_t used = fUsed.load(std::memory_order_relaxed);
            while (used + rounded <= fSize)
                if (fUsed.compare_exchange_weak(used, used + rounded, std::memory_order_relaxed))
                    return fStart + used;
        }
        return ::operator new(bytes);
    }
    void Deallocate(void* block)
    {
        const char* at = static_cast<const char*>(block);
        if (!fStart || at < fStart || at >= fStart + fSize)
            ::operator delete(block);
    }

private:
    char* fStart = nullptr;
    std::size_t fSize = 0;
    std::atomic<std::size_t> fUsed{0};
};

template <class T>
struct RecordAllocator {
    using value_type = T;
    // A vector given a new allocator takes it on.
    using propagate_on_container_move_assignment = std::true_type;
    using propagate_on_container_swap = std::true_type;
    RecordMemory* memory = nullptr;
    RecordAllocator() noexcept = default;
    explicit RecordAllocator(RecordMemory* from) noexcept : memory(from) {}
    template <class U>
    RecordAllocator(const RecordAllocator<U>& other) noexcept : memory(other.memory)
    {
    }
    T* allocate(std::size_t n)
    {
        if (n > std::size_t(-1) / sizeof(T))
            throw std::bad_alloc();
        return static_cast<T*>(memory ? memory->Allocate(n * sizeof(T)) : ::operator new(n * sizeof(T)));
    }
    void deallocate(T* block, std::size_t) noexcept
    {
        if (memory)
            memory->Deallocate(block);
        else
            ::operator delete(block);
    }
    template <class U>
    bool operator==(const RecordAllocator<U>& other) const noexcept
    {
        return memory == other.memory;
    }
};

class ParallelRecordReader {
public:
    ParallelRecordReader(CArticleHeaderList& list, std::size_t workers) : fList(list)
    {
        for (std::size_t w = 0; w < std::max<std::size_t>(workers, 2); ++w) {
            fWorkers.push_back(std::make_unique<Worker>());
            Worker& worker = *fWorkers.back();
            worker.context = HeaderLoadWorker{&list, &worker.arena, &worker.recent};
        }
        if (list.fTreeBatch)
            list.fTreeBatch->readersWorkAhead = true;
    }
    ~ParallelRecordReader()
    {
        StopHelpers();
        AdoptArenas();
    }
    ParallelRecordReader(const ParallelRecordReader&) = delete;
    ParallelRecordReader& operator=(const ParallelRecordReader&) = delete;

    // Reads every record from position to the end of the list's file, in
    // chunks of chunkBytes (a longer record makes its chunk grow).
    // expectedRecords: how many records the file's header line announces
    // (only a guess, for the room the records take while they are read).
    void ReadAll(std::int64_t position, std::size_t chunkBytes, std::uint32_t expectedRecords);

private:
    enum class Outcome : std::uint8_t { kRead, kCorrupt, kFailed };
    struct Record {
        // Null for a corrupt record, and once the header is entered or
        // dropped.
        CArticleHeader* header = nullptr;
        LoadedRecord loaded;
        Outcome outcome = Outcome::kRead;
        // The hashes of the header's keys in the Message-ID and the
        // stripped subject table, taken by the thread that read it (the
        // loading thread then enters it without reading its texts), and
        // the key texts and stripped length they were taken from.
        std::uint32_t idHash = 0;
        std::uint32_t subjectHash = 0;
        const char* idKey = nullptr;
        const char* subjectKey = nullptr;
        std::int16_t strippedLength = -1;
        // What the header's placing in the trees will need (TreeLoadBatch).
        TreeLoadBatch::Ahead treeAhead;
    };
    struct Range {
        std::vector<Record, RecordAllocator<Record>> records;
        // The file names of the records' subjects, for the trees.
        std::string treeNames;
        // What made the reading stop at the range's last record.
        std::exception_ptr failure;
        // Read, and its headers the list's (fScheduleMutex).
        bool read = false;
    };
    // The bytes of a chunk: a large block, so that reading the file into
    // it fills fresh memory a huge page at a time and nothing clears it
    // first.
    class ChunkBytes {
    public:
        ChunkBytes() = default;
        ~ChunkBytes() { FreeLargeBlock(fData, fSize); }
        ChunkBytes(const ChunkBytes&) = delete;
        ChunkBytes& operator=(const ChunkBytes&) = delete;
        char* data() { return fData; }
        const char* data() const { return fData; }
        std::size_t size() const { return fSize; }
        char& operator[](std::size_t at) { return fData[at]; }
        // Makes room for size bytes, keeping the first kept ones.
        void Grow(std::size_t size, std::size_t kept)
        {
            char* grown = static_cast<char*>(AllocateLargeBlock(size));
            if (kept > 0)
                std::memcpy(grown, fData, std::min(kept, fSize));
            FreeLargeBlock(fData, fSize);
            fData = grown;
            fSize = size;
        }

    private:
        char* fData = nullptr;
        std::size_t fSize = 0;
    };
    struct Chunk {
        ChunkBytes bytes;
        // The records fill [0, length); the bytes up to total belong to
        // the next chunk.
        std::size_t length = 0;
        std::size_t total = 0;
        std::int64_t offset = 0;
        std::vector<std::size_t> bounds;
        std::vector<Range> ranges;
    };
    struct Worker {
        HeaderArena arena;
        LoadRecentTexts recent;
        HeaderLoadWorker context;
        std::string treeName;
    };
    // Makes the calling thread one that reads for the list with the worker's
    // arena and recent texts, for the length of a scope.
    struct WorkerScope {
        HeaderLoadWorker* previous;
        explicit WorkerScope(HeaderLoadWorker* worker) : previous(CurrentHeaderLoadWorker())
        {
            CurrentHeaderLoadWorker() = worker;
        }
        ~WorkerScope() { CurrentHeaderLoadWorker() = previous; }
        WorkerScope(const WorkerScope&) = delete;
        WorkerScope& operator=(const WorkerScope&) = delete;
    };
    // A piece of work a thread took under the schedule lock.
    enum class Task : std::uint8_t { kNone, kEnter, kRead, kFill };

    bool Fill(Chunk& chunk, std::int64_t offset, const char* carried, std::size_t carriedBytes, bool& atEnd);
    void Split(Chunk& chunk, std::size_t count);
    void ParseRange(Worker& worker, Chunk& chunk, std::size_t range);
    // Reads the file into the next chunk's buffer and cuts it into ranges.
    void FillNext();
    // Takes work for a helper or the loading thread (entering is the
    // loading thread's alone).  Called with the schedule lock.
    Task TakeWork(bool loading, std::int64_t& chunk, std::size_t& range);
    // Does a task taken by TakeWork and reports it done.
    void DoWork(Task task, Worker& worker, std::int64_t chunk, std::size_t range);
    void HelperLoop(Worker& worker);
    void EnterRange(Range& range);
    // Places the entered headers of a whole chunk in the trees and moves
    // the progress on.
    void FinishChunk(Chunk& chunk);
    void StopHelpers();
    // Works out for the headers of a range just read what their placing in
    // the trees will need.
    void WorkAheadForTrees(Worker& worker, Range& range);
    void AdoptArenas();
    // Returns the headers not entered to the pool.
    void DropHeaders(Chunk& chunk);
    void DropDeferred();
    Chunk& ChunkAt(std::int64_t sequence) { return fChunks[std::size_t(sequence % kChunkBuffers)]; }

    // How many records ahead of the one it enters the loading thread
    // fetches.
    static constexpr std::size_t kFetchAhead = 12;
    // Chunks read ahead of the one being entered, at most.
    static constexpr std::int64_t kChunkBuffers = 3;

    CArticleHeaderList& fList;
    std::vector<std::unique_ptr<Worker>> fWorkers;
    std::vector<std::thread> fHelpers;
    // Outlives the chunks, whose ranges' records it holds.
    RecordMemory fRecordMemory;
    // About how many records a range of a chunk holds (room reserved for
    // them the first time the range is read).
    std::size_t fRecordsPerRange = 0;
    Chunk fChunks[kChunkBuffers];
    std::size_t fChunkBytes = 0;
    std::size_t fRangesPerChunk = 0;
    // Headers read and then refused on entering: they go back to the pool
    // only once no thread reads any more, as a later record may share
    // their texts meanwhile.
    std::vector<CArticleHeader*> fDeferred;

    // The schedule (fScheduleMutex, a leaf): chunks filled from the file
    // (the first fFilled of them), whether one is being filled, whether the
    // file's end was reached (and then how many chunks it gave), the chunks
    // entered, the next range no thread took yet (chunk and range), and the
    // first failure of a helper.
    TMutex fScheduleMutex;
    std::condition_variable_any fScheduleChanged;
    std::int64_t fFilled = 0;
    bool fFilling = false;
    bool fAtEnd = false;
    std::int64_t fEntered = 0;
    std::int64_t fNextChunk = 0;
    std::size_t fNextRange = 0;
    bool fStopping = false;
    std::exception_ptr fFailure;
    // Where the next fill reads from (the filling thread only).
    std::int64_t fFillOffset = 0;
};

void ParallelRecordReader::AdoptArenas()
{
    SMutexLock lock(fList.fPoolMutex);
    for (auto& worker : fWorkers)
        fList.fArena.AdoptBlocks(worker->arena);
}

void ParallelRecordReader::StopHelpers()
{
    {
        std::lock_guard<TMutex> hold(fScheduleMutex);
        fStopping = true;
    }
    fScheduleChanged.notify_all();
    for (std::thread& helper : fHelpers)
        helper.join();
    fHelpers.clear();
}

bool ParallelRecordReader::Fill(Chunk& chunk, std::int64_t offset, const char* carried, std::size_t carriedBytes,
                                bool& atEnd)
{
    // As ReadFile's loop: the chunk ends after its last line end, or at
    // the end of the file; a record longer than the chunk makes it grow.
    chunk.offset = offset;
    if (chunk.bytes.size() < carriedBytes + 4096)
        chunk.bytes.Grow(std::max(chunk.bytes.size() * 2, carriedBytes + 4096), 0);
    if (carriedBytes > 0)
        std::memcpy(chunk.bytes.data(), carried, carriedBytes);
    std::size_t held = carriedBytes;
    for (;;) {
        const std::size_t room = chunk.bytes.size() - 1 - held;
        const std::size_t got = fList.fFile.Read(chunk.bytes.data() + held, room);
        const std::size_t total = held + got;
        if (got < room) {
            atEnd = true;
            chunk.length = chunk.total = total;
            return total > 0;
        }
        std::size_t cut = total;
        while (cut > 0 && chunk.bytes[cut - 1] != '\n' && chunk.bytes[cut - 1] != '\r')
            --cut;
        if (cut == 0) {
            held = total;
            chunk.bytes.Grow(chunk.bytes.size() * 2, held);
            continue;
        }
        chunk.length = cut;
        chunk.total = total;
        return true;
    }
}

void ParallelRecordReader::Split(Chunk& chunk, std::size_t count)
{
    // About equal shares of the bytes, each ending behind a line end.
    const char* bytes = chunk.bytes.data();
    const std::size_t length = chunk.length;
    chunk.bounds.assign(count + 1, length);
    chunk.bounds[0] = 0;
    for (std::size_t r = 1; r < count; ++r) {
        std::size_t at = std::max(chunk.bounds[r - 1], length / count * r);
        while (at < length && bytes[at] != '\n' && bytes[at] != '\r')
            ++at;
        chunk.bounds[r] = std::min(at + 1, length);
    }
    if (chunk.ranges.size() != count) {
        chunk.ranges.resize(count);
        for (Range& range : chunk.ranges) {
            range.records = decltype(range.records)(RecordAllocator<Record>(&fRecordMemory));
            range.records.reserve(fRecordsPerRange);
        }
    }
    // A buffer filled again: its ranges are all entered.
    for (Range& range : chunk.ranges)
        range.read = false;
}

void ParallelRecordReader::ParseRange(Worker& worker, Chunk& chunk, std::size_t range)
{
    WorkerScope scope(&worker.context);
    Range& out = chunk.ranges[range];
    out.records.clear();
    out.failure = nullptr;
    char* const buffer = chunk.bytes.data();
    const std::size_t end = chunk.bounds[range + 1];
    // Lines end at a CR or LF as in ReadChunk; a range ends behind one (or
    // at the end of the file), so no line crosses it.  The line end itself
    // becomes the line's NUL (the chunk keeps a byte for the last line).
    std::size_t start = chunk.bounds[range];
    while (start < end) {
        const char* lf = static_cast<const char*>(std::memchr(buffer + start, '\n', end - start));
        std::size_t stop = lf ? std::size_t(lf - buffer) : end;
        if (const void* cr = std::memchr(buffer + start, '\r', stop - start))
            stop = std::size_t(static_cast<const char*>(cr) - buffer);
        char* line = buffer + start;
        const std::int64_t lineOffset = chunk.offset + std::int64_t(start);
        const bool blank = stop == start;
        start = stop < end ? stop + 1 : end;
        if (blank)
            continue;
        buffer[stop] = 0;
        Record record;
        CArticleHeader* header = nullptr;
        int kept = 0;
        try {
            header = new (&fList) CArticleHeader(&fList);
            kept = header->ParseRecord(line, &fList, lineOffset, record.loaded);
        } catch (OSErr code) {
            worker.recent.pendingSubject = {};
            fList.DeallocateHeader(header);
            record.outcome = code == kCorruptErr ? Outcome::kCorrupt : Outcome::kFailed;
            if (record.outcome == Outcome::kFailed)
                out.failure = std::current_exception();
            out.records.push_back(record);
            if (record.outcome == Outcome::kFailed)
                return;
            continue;
        } catch (...) {
            // Kept for the loading thread, which raises it again where the
            // reading by one thread would have stopped.
            worker.recent.pendingSubject = {};
            fList.DeallocateHeader(header);
            out.failure = std::current_exception();
            record.outcome = Outcome::kFailed;
            out.records.push_back(record);
            return;
        }
        // A kept header's subject may serve later records.
        if (kept) {
            worker.recent.KeepPending();
            record.idHash = fList.fUsesMessageIDTable ? fList.fMessageIDTable.BatchHashFor(header) : 0;
            record.subjectHash = fList.fStrippedSubjectTable.BatchHashFor(header);
            record.idKey = header->GetMessageID();
            record.subjectKey = header->GetSubject();
            record.strippedLength = header->GetStrippedSubjectLength();
        } else {
            worker.recent.pendingSubject = {};
        }
        record.header = header;
        out.records.push_back(record);
    }
}

void ParallelRecordReader::FillNext()
{
    // Only the thread that took the fill is here: the chunk and the one
    // before it (whose tail the chunk starts with) are its to read.
    std::int64_t sequence;
    {
        std::lock_guard<TMutex> hold(fScheduleMutex);
        sequence = fFilled;
    }
    Chunk& chunk = ChunkAt(sequence);
    const char* carried = nullptr;
    std::size_t carriedBytes = 0;
    if (sequence > 0) {
        Chunk& previous = ChunkAt(sequence - 1);
        carried = previous.bytes.data() + previous.length;
        carriedBytes = previous.total - previous.length;
    }
    if (chunk.bytes.size() == 0)
        chunk.bytes.Grow(fChunkBytes + 1, 0);
    bool atEnd = false;
    const bool filled = Fill(chunk, fFillOffset, carried, carriedBytes, atEnd);
    if (filled) {
        Split(chunk, fRangesPerChunk);
        fFillOffset = chunk.offset + std::int64_t(chunk.length);
    }
    {
        std::lock_guard<TMutex> hold(fScheduleMutex);
        fFilling = false;
        if (filled)
            ++fFilled;
        if (atEnd || !filled)
            fAtEnd = true;
    }
    fScheduleChanged.notify_all();
}

ParallelRecordReader::Task ParallelRecordReader::TakeWork(bool loading, std::int64_t& chunk, std::size_t& range)
{
    if (fStopping || (fFailure && !loading))
        return Task::kNone;
    // The next chunk first, while a buffer is free: it takes a moment, and
    // every thread may need its ranges soon.
    if (!fFilling && !fAtEnd && fFilled < fEntered + kChunkBuffers) {
        fFilling = true;
        return Task::kFill;
    }
    if (fNextChunk < fFilled) {
        chunk = fNextChunk;
        range = fNextRange;
        if (++fNextRange == ChunkAt(chunk).ranges.size()) {
            fNextRange = 0;
            ++fNextChunk;
        }
        return Task::kRead;
    }
    return Task::kNone;
}

void ParallelRecordReader::DoWork(Task task, Worker& worker, std::int64_t chunk, std::size_t range)
{
    try {
        if (task == Task::kFill) {
            FillNext();
            return;
        }
        Chunk& at = ChunkAt(chunk);
        ParseRange(worker, at, range);
        WorkAheadForTrees(worker, at.ranges[range]);
        // The range's headers are the list's before anyone enters them.
        {
            SMutexLock lock(fList.fPoolMutex);
            fList.fArena.AdoptBlocks(worker.arena);
        }
        {
            std::lock_guard<TMutex> hold(fScheduleMutex);
            at.ranges[range].read = true;
        }
        fScheduleChanged.notify_all();
    } catch (...) {
        // Raised again on the loading thread (an exception may not leave a
        // helper's thread); a record that fails to read is kept with its
        // range instead, see ParseRange.
        {
            std::lock_guard<TMutex> hold(fScheduleMutex);
            if (!fFailure)
                fFailure = std::current_exception();
            if (task == Task::kFill) {
                fFilling = false;
                fAtEnd = true;
            }
        }
        fScheduleChanged.notify_all();
    }
}

void ParallelRecordReader::WorkAheadForTrees(Worker& worker, Range& range)
{
    // The batch is installed before the reading starts and its settings
    // stay as they are until it ends.
    const TreeLoadBatch* batch = fList.fTreeBatch;
    range.treeNames.clear();
    if (!batch)
        return;
    for (Record& record : range.records)
        if (record.header)
            batch->WorkAhead(*record.header, record.loaded.references, record.loaded.referencesLength, range.treeNames,
                             worker.treeName, record.treeAhead);
}

void ParallelRecordReader::HelperLoop(Worker& worker)
{
    for (;;) {
        Task task = Task::kNone;
        std::int64_t chunk = 0;
        std::size_t range = 0;
        {
            std::unique_lock<TMutex> lock(fScheduleMutex);
            for (;;) {
                task = TakeWork(false, chunk, range);
                if (task != Task::kNone)
                    break;
                // Nothing left to take, ever, or the reading stops.
                if (fStopping || fFailure || (fAtEnd && fNextChunk >= fFilled))
                    return;
                fScheduleChanged.wait(lock);
            }
        }
        DoWork(task, worker, chunk, range);
    }
}

void ParallelRecordReader::EnterRange(Range& range)
{
    // What entering allocates (a record's References among others) comes
    // from the loading thread's own arena, without the pool mutex that the
    // reading threads take all the time; the blocks are the list's from the
    // next adoption on, and whatever is freed meanwhile on this thread goes
    // back to the arena it came from.
    WorkerScope scope(&fWorkers[0]->context);
    // As ReadChunk: the array and the lookup tables take the headers in
    // batches under one hold of the array mutex each.
    constexpr std::size_t kTableBatch = 32;
    CArticleHeader* waiting[kTableBatch];
    std::uint32_t idHashes[kTableBatch];
    std::uint32_t subjectHashes[kTableBatch];
    std::size_t waitingCount = 0;
    // A refused header goes back to the pool once no thread reads any more.
    const std::function<void(CArticleHeader*)> refused = [this](CArticleHeader* header) {
        fDeferred.push_back(header);
    };
    auto enterWaiting = [&] {
        fList.EnterLoadedBatch(waiting, idHashes, subjectHashes, waitingCount, refused);
        waitingCount = 0;
    };
    try {
        const std::size_t count = range.records.size();
        for (std::size_t i = 0; i < count; ++i) {
            Record& record = range.records[i];
            // The headers a few records ahead, and their References, are
            // fetched into this thread's cache (the headers to be written)
            // while it enters this one: another thread wrote them last.
            // Their keys are hashed already.
            if (i + kFetchAhead < count)
                if (const Record& ahead = range.records[i + kFetchAhead]; ahead.header) {
                    const char* bytes = reinterpret_cast<const char*>(ahead.header);
                    PrefetchForWrite(bytes);
                    PrefetchForWrite(bytes + 64);
                    PrefetchForWrite(bytes + 128);
                    if (ahead.loaded.references)
                        __builtin_prefetch(ahead.loaded.references);
                }
            fList.CheckAbortNow();
            if (record.outcome == Outcome::kFailed)
                std::rethrow_exception(range.failure);
            if (record.outcome == Outcome::kCorrupt) {
                ++fList.fDeadCount;
                fList.FileIsCorrupt();
                continue;
            }
            CArticleHeader* header = record.header;
            record.header = nullptr;
            int kept = 0;
            try {
                kept = header->FinishRecord(&fList, record.loaded);
            } catch (OSErr code) {
                fDeferred.push_back(header);
                if (code != kCorruptErr)
                    throw;
                ++fList.fDeadCount;
                fList.FileIsCorrupt();
                continue;
            } catch (...) {
                fDeferred.push_back(header);
                throw;
            }
            if (kept) {
                // Keys that changed since the worker hashed them (no
                // finishing changes them now) are hashed again.
                if (header->GetMessageID() != record.idKey || header->GetSubject() != record.subjectKey ||
                    header->GetStrippedSubjectLength() != record.strippedLength) {
                    record.idHash = fList.fUsesMessageIDTable ? fList.fMessageIDTable.BatchHashFor(header) : 0;
                    record.subjectHash = fList.fStrippedSubjectTable.BatchHashFor(header);
                }
                if (TreeLoadBatch* batch = fList.fTreeBatch)
                    batch->TakeAhead(header, record.treeAhead, range.treeNames);
                waiting[waitingCount] = header;
                idHashes[waitingCount] = record.idHash;
                subjectHashes[waitingCount] = record.subjectHash;
                if (++waitingCount == kTableBatch)
                    enterWaiting();
            } else {
                // A deleted record's texts serve no other record.
                fList.DeallocateHeader(header);
                ++fList.fDeadCount;
            }
        }
    } catch (...) {
        enterWaiting();
        fList.PlaceWaitingInTrees();
        throw;
    }
    enterWaiting();
}

void ParallelRecordReader::FinishChunk(Chunk& chunk)
{
    // With trees, the chunk's headers take their places while the chunk
    // still holds their records.  What the placing makes (the trees'
    // entries above all, one or more a header) comes from the loading
    // thread's own arena, as what entering makes: without the pool mutex,
    // which the reading threads take for every range they read.  No recent
    // texts: the placing shares no record texts, as on one thread.
    HeaderLoadWorker placing{&fList, &fWorkers[0]->arena, nullptr};
    WorkerScope scope(&placing);
    fList.PlaceWaitingInTrees();
    // The progress moves a step for each megabyte read.
    if (fList.fProgress)
        for (std::size_t done = 0; done < chunk.length; done += kReadChunkSize)
            fList.fProgress->Step();
}

void ParallelRecordReader::DropHeaders(Chunk& chunk)
{
    for (Range& range : chunk.ranges)
        for (Record& record : range.records) {
            fList.DeallocateHeader(record.header);
            record.header = nullptr;
        }
}

void ParallelRecordReader::DropDeferred()
{
    for (CArticleHeader* header : fDeferred)
        fList.DeallocateHeader(header);
    fDeferred.clear();
}

void ParallelRecordReader::ReadAll(std::int64_t position, std::size_t chunkBytes, std::uint32_t expectedRecords)
{
    fChunkBytes = chunkBytes;
    // A few ranges for each thread.
    fRangesPerChunk = fWorkers.size() * 4;
    // Room for the records of every range of the chunk buffers, a quarter
    // more than the announced count makes likely, in one region; a range
    // with more records takes more from the heap.
    const std::int64_t left = std::max<std::int64_t>(fList.fFileLength - position, 1);
    const std::int64_t recordBytes =
        std::clamp<std::int64_t>(left / std::max<std::int64_t>(expectedRecords, 1), kSmallestRecord, 1 << 16);
    fRecordsPerRange = std::size_t(std::int64_t(chunkBytes / fRangesPerChunk) / recordBytes) * 5 / 4 + 16;
    fRecordMemory.Reserve(fRecordsPerRange * sizeof(Record) * fRangesPerChunk * std::size_t(kChunkBuffers));
    // A thread whose share of the file is large enough to fill a few
    // blocks of headers and of texts takes huge-page blocks for them from
    // the start (see HeaderArena::StartLarge).
    if (left / std::int64_t(fWorkers.size()) >= GetParallelLoadSettings().largeShareBytes)
        for (auto& worker : fWorkers) {
            worker->arena.StartLarge(0);
            worker->arena.StartLarge(sizeof(CArticleHeader));
        }
    // The thread tree's entries, about one a header, come from the loading
    // thread's arena as the chunks are placed (FinishChunk): where they
    // fill a few blocks of the largest size, their kind starts with one, as
    // the list's own does (ReserveTreesForLoad).
    if (fList.fTreeBatch && dynamic_cast<CThreadTree*>(fList.GetThreadTree()) &&
        std::uint64_t(expectedRecords) * sizeof(CThreadTreeEntry) >= std::uint64_t(4) * kLargeBlockBytes)
        fWorkers[0]->arena.StartLarge(sizeof(CThreadTreeEntry));
    fFillOffset = position;
    try {
        try {
            for (std::size_t w = 1; w < fWorkers.size(); ++w)
                fHelpers.emplace_back([this, w] { HelperLoop(*fWorkers[w]); });
        } catch (const std::system_error&) {
            // A thread that could not be started: the others and the
            // loading thread read its share.
        }
        std::int64_t enterChunk = 0;
        std::size_t enterRange = 0;
        for (;;) {
            Task task = Task::kNone;
            std::int64_t chunk = 0;
            std::size_t range = 0;
            {
                std::unique_lock<TMutex> lock(fScheduleMutex);
                for (;;) {
                    if (fFailure)
                        std::rethrow_exception(fFailure);
                    if (fAtEnd && enterChunk >= fFilled)
                        break;
                    if (enterChunk < fFilled && ChunkAt(enterChunk).ranges[enterRange].read) {
                        task = Task::kEnter;
                        break;
                    }
                    // While the next range to enter is being read, this
                    // thread reads (or fills) too.
                    task = TakeWork(true, chunk, range);
                    if (task != Task::kNone)
                        break;
                    fScheduleChanged.wait(lock);
                }
            }
            if (task == Task::kNone)
                break;
            if (task != Task::kEnter) {
                DoWork(task, *fWorkers[0], chunk, range);
                continue;
            }
            Chunk& entering = ChunkAt(enterChunk);
            EnterRange(entering.ranges[enterRange]);
            if (++enterRange < entering.ranges.size())
                continue;
            FinishChunk(entering);
            enterRange = 0;
            ++enterChunk;
            {
                std::lock_guard<TMutex> hold(fScheduleMutex);
                fEntered = enterChunk;
            }
            fScheduleChanged.notify_all();
        }
    } catch (...) {
        // Once every helper has finished, what was read and not entered
        // goes back to the pool.
        StopHelpers();
        AdoptArenas();
        for (Chunk& chunk : fChunks)
            DropHeaders(chunk);
        DropDeferred();
        throw;
    }
    StopHelpers();
    AdoptArenas();
    DropDeferred();
}

// ---- reading ---------------------------------------------------------------------

void CArticleHeaderList::ReadHeaderLines(std::int32_t& version, std::uint32_t& count)
{
    char buffer[128] = {};
    std::size_t got = fFile.Read(buffer, sizeof buffer - 1);
    buffer[got] = 0;
    char* line1 = buffer;
    char* end1 = std::strchr(line1, '\n');
    if (!end1)
        throw OSErr(kCorruptErr);
    *end1 = 0;
    int parsedVersion = 0;
    char extra = 0;
    if (std::sscanf(line1, "%d%c", &parsedVersion, &extra) != 1)
        throw OSErr(kCorruptErr);
    if (parsedVersion > kCurrentHeaderFileVersion)
        throw OSErr(kCorruptErr);
    version = parsedVersion < 1 ? 1 : parsedVersion;
    char* line2 = end1 + 1;
    char* end2 = std::strchr(line2, '\n');
    if (!end2)
        throw OSErr(kCorruptErr);
    *end2 = 0;
    unsigned parsedCount = 0;
    unsigned nextID = 0;
    if (std::sscanf(line2, "%x\t%x", &parsedCount, &nextID) != 2 || std::int32_t(nextID) < 0)
        throw OSErr(kCorruptErr);
    char* rest = end2 + 1;
    HeaderListType type = kListTypeNews;
    if (version >= 2) {
        char* end3 = std::strchr(rest, '\n');
        if (!end3)
            throw OSErr(kCorruptErr);
        *end3 = 0;
        int t = 0, a = 0, b = 0;
        if (std::sscanf(rest, "%d\t%d\t%d", &t, &a, &b) != 3 || t < 0 || t > 6)
            throw OSErr(kCorruptErr);
        type = HeaderListType(t);
        rest = end3 + 1;
    }
    fListType = type;
    fUsesMessageIDTable = fListType != kListTypeOutgoing && fListType != kListTypeErrors;
    fFileVersion = version;
    fNextRecordID = nextID;
    count = parsedCount;
    fFile.Seek(std::int64_t(rest - buffer));
}

void CArticleHeaderList::ReadFile()
{
    CreateHashTables();
    if (!fFile.IsOpen())
        return;
    fIncomplete = true;
    // Nothing else touches the file while the first open reads it.
    const std::int64_t fileLength = CheckFileLength();
    fFile.Seek(0);
    std::int32_t version = kCurrentHeaderFileVersion;
    std::uint32_t count = 0;
    ReadHeaderLines(version, count);
    CreateTrees();
    ReserveTreesForLoad(count, fileLength);
    {
        SMutexLock lock(fArrayMutex);
        const std::int64_t bound = fileLength / kSmallestRecord + 1;
        const std::uint32_t expected = std::uint32_t(std::min<std::int64_t>(count, bound));
        AdjustAllocation(expected);
        AdviseArrayHugePages();
        // Nearly every header has a Message-ID: its table takes its full
        // size now rather than doubling while the records come in.
        if (fUsesMessageIDTable)
            fMessageIDTable.Reserve(expected);
        // Those of a binaries group mostly have a stripped subject too,
        // those of a discussion group hardly any (see MakeRoom).
        fStrippedSubjectTable.ReserveOnGrowth(expected);
    }

    // With trees, the headers of each chunk are placed in them once the
    // chunk is read (see TreeLoadBatch.h).
    TreeLoadBatch treeBatch;
    struct TreeBatchScope {
        TreeLoadBatch*& slot;
        ~TreeBatchScope() { slot = nullptr; }
    } treeBatchScope{fTreeBatch};
    if (UsesTrees() && TreePlacementWaits() && TreeLoadBatch::Pays(GetThreadTree(), GetFileTree())) {
        treeBatch.ChooseWork(GetThreadTree(), GetFileTree());
        fTreeBatch = &treeBatch;
        // Room for a chunk's headers: as many as its records, from the
        // count the file announces (bounded by its length).
        const std::int64_t records = std::max<std::int64_t>(fileLength - fFile.Tell(), 0);
        const std::int64_t chunkBytes = ParallelLoadWorkers(records, version) > 1
                                            ? std::int64_t(GetParallelLoadSettings().chunkBytes)
                                            : std::int64_t(kReadChunkSize);
        if (count > 0)
            treeBatch.ReserveWaiting(std::size_t(std::min(chunkBytes, records)),
                                     std::size_t(std::max<std::int64_t>(records / count, kSmallestRecord)));
    }

    // A large file of the current version is read by several threads.
    std::int64_t position = fFile.Tell();
    const std::int64_t left = std::max<std::int64_t>(fileLength - position, 0);
    if (const std::size_t workers = ParallelLoadWorkers(left, version); workers > 1 && fListType != kListTypeErrors) {
        ParallelRecordReader reader(*this, workers);
        // Chunks no larger than the file needs.
        const std::int64_t chunk = std::min<std::int64_t>(std::int64_t(GetParallelLoadSettings().chunkBytes), left + 2);
        reader.ReadAll(position, std::size_t(std::max<std::int64_t>(chunk, 4096)), count);
    } else {
        // Chunks of up to 1 MB end after their last line break; a record
        // longer than the buffer makes the buffer grow until the record
        // fits.  A small file (a new list has only its three header lines)
        // takes a buffer of its own size, not a megabyte to clear.
        std::vector<char> buffer(std::size_t(std::clamp<std::int64_t>(left + 2, 4096, std::int64_t(kReadChunkSize))));
        std::size_t held = 0;
        // The records share their posters, subjects and Xref prefixes
        // through the texts recently read (see RecentTexts.h).
        LoadRecentTexts recent;
        struct RecentScope {
            LoadRecentTexts*& slot;
            ~RecentScope() { slot = nullptr; }
        } recentScope{fLoadRecent};
        fLoadRecent = &recent;
        for (;;) {
            const std::size_t room = buffer.size() - 1 - held;
            const std::size_t got = fFile.Read(buffer.data() + held, room);
            const std::size_t total = held + got;
            if (total == 0)
                break;
            if (got < room) {
                ReadChunk(buffer.data(), total, position);
                if (fProgress)
                    fProgress->Step();
                break;
            }
            std::size_t cut = total;
            while (cut > 0 && buffer[cut - 1] != '\n' && buffer[cut - 1] != '\r')
                --cut;
            if (cut == 0) {
                held = total;
                buffer.resize(buffer.size() * 2);
                continue;
            }
            ReadChunk(buffer.data(), cut, position);
            if (fProgress)
                fProgress->Step();
            position += std::int64_t(cut);
            held = total - cut;
            std::memmove(buffer.data(), buffer.data() + cut, held);
        }
        fLoadRecent = nullptr;
    }
    fTreeBatch = nullptr;
    fIncomplete = false;

    ExpireOnLoad();
    CheckFileLength();
    if (UsesTrees()) {
        const bool collapsed = GetHeaderSettings().CollapseThreadsByDefault();
        if (fThreadTree) {
            fThreadTree->RemoveEmptyThreads();
            fThreadTree->SetCollapseState(collapsed);
        }
        if (fFileTree) {
            fFileTree->SetCollapseState(collapsed);
            try {
                fFileTree->Consolidate();
            } catch (...) {
                LogCurrentException("Grouping file posts into series failed", fFilePath.filename().string());
            }
        }
    }
    // The blocks made ready for more headers are not needed now.
    HeaderArena::ReleaseReadyBlocks();
    if (version != kCurrentHeaderFileVersion)
        CompactFile(false);
}

void CArticleHeaderList::AdviseArrayHugePages()
{
#ifdef MADV_HUGEPAGE
    // Only the whole huge pages inside the storage change; the advice is
    // only advice, and the storage works the same without it.
    const auto start = reinterpret_cast<std::uintptr_t>(StorageBytes());
    const std::uintptr_t first = (start + kLargeBlockBytes - 1) / kLargeBlockBytes * kLargeBlockBytes;
    const std::uintptr_t end = (start + fBytesAllocated) / kLargeBlockBytes * kLargeBlockBytes;
    if (start != 0 && end > first)
        ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#endif
}

void CArticleHeaderList::ReserveTreesForLoad(std::uint32_t count, std::int64_t fileLength)
{
    HeaderThreadTree* tree = fIsPrimary ? GetThreadTree() : nullptr;
    if (!tree || fileLength <= 0)
        return;
    const std::int64_t bound = fileLength / kSmallestRecord + 1;
    const std::int64_t expected = std::min<std::int64_t>(count, bound);
    // The tree's lock comes before the array's: none is held here.
    if (expected > 0)
        tree->ReserveForLoad(std::size_t(expected));
    // The thread tree makes an entry for about every header: where they
    // fill a few blocks of the largest size, their kind starts with one.
    if (dynamic_cast<CThreadTree*>(tree) &&
        std::uint64_t(expected) * sizeof(CThreadTreeEntry) >= std::uint64_t(4) * kLargeBlockBytes) {
        SMutexLock lock(fPoolMutex);
        fArena.StartLarge(sizeof(CThreadTreeEntry));
    }
}

void CArticleHeaderList::EnterLoadedBatch(CArticleHeader** headers, std::uint32_t* idHashes,
                                          std::uint32_t* subjectHashes, std::size_t count,
                                          const std::function<void(CArticleHeader*)>& refused)
{
    if (count == 0)
        return;
    SMutexLock lock(fArrayMutex);
    // The whole batch at the end of the array in one step (a zeroed run
    // that takes the headers); an array that refuses it takes them one by
    // one as before.
    if (const ArrayIndexT first = InsertItemsAt(std::uint32_t(count), IndexLast, nullptr, 0); first != 0) {
        for (std::size_t i = 0; i < count; ++i)
            (*this)[first + ArrayIndexT(i)] = headers[i];
        AddLoadedToTables(headers, idHashes, subjectHashes, count);
        return;
    }
    std::size_t added = 0;
    for (std::size_t i = 0; i < count; ++i) {
        CArticleHeader* header = headers[i];
        if (AddItem(header) == 0 && AddItem(header) == 0) {
            // Nor does it take a place in the trees.
            LeaveTreeBatch(header);
            refused(header);
        } else {
            headers[added] = header;
            idHashes[added] = idHashes[i];
            subjectHashes[added] = subjectHashes[i];
            ++added;
        }
    }
    AddLoadedToTables(headers, idHashes, subjectHashes, added);
}

void CArticleHeaderList::ReadChunk(char* buffer, std::size_t length, std::int64_t offset)
{
    // The array and the lookup tables take the headers in batches, under
    // one hold of the array mutex each (see AddLoadedToTables).  As
    // InternalAdd: a walk that holds the array locked refuses the
    // insertion, so it is tried twice; a header the array refuses is
    // dropped.
    constexpr std::size_t kTableBatch = 32;
    CArticleHeader* waiting[kTableBatch];
    std::uint32_t idHashes[kTableBatch];
    std::uint32_t subjectHashes[kTableBatch];
    std::size_t waitingCount = 0;
    const std::function<void(CArticleHeader*)> refused = [this](CArticleHeader* header) {
        // Its own texts go back to the arena: no later record may take
        // them.
        if (fLoadRecent)
            *fLoadRecent = LoadRecentTexts();
        DeallocateHeader(header);
    };
    auto enterWaiting = [&] {
        for (std::size_t i = 0; i < waitingCount; ++i) {
            idHashes[i] = fUsesMessageIDTable ? fMessageIDTable.BatchHashFor(waiting[i]) : 0;
            subjectHashes[i] = fStrippedSubjectTable.BatchHashFor(waiting[i]);
        }
        EnterLoadedBatch(waiting, idHashes, subjectHashes, waitingCount, refused);
        waitingCount = 0;
    };
    // Each line is read where it lies: the byte behind its line end is made
    // a NUL while the header reads it and put back afterwards.  The buffer
    // holds that byte even behind its last line (ReadFile keeps one spare
    // byte at the end).
    try {
        std::size_t start = 0;
        while (start < length) {
            const char* found = static_cast<const char*>(std::memchr(buffer + start, '\n', length - start));
            std::size_t end = found ? std::size_t(found - buffer) : length;
            if (const void* cr = std::memchr(buffer + start, '\r', end - start))
                end = std::size_t(static_cast<const char*>(cr) - buffer);
            const std::size_t lineLength = std::min(end + 1, length) - start;
            const std::int64_t lineOffset = offset + std::int64_t(start);
            const bool blank = end == start;
            char* line = buffer + start;
            start += lineLength;
            if (blank)
                continue;
            struct Terminated {
                char* at;
                char kept;
                explicit Terminated(char* where) : at(where), kept(*where) { *where = 0; }
                ~Terminated() { *at = kept; }
            } terminated{buffer + start};
            CheckAbortNow();
            CArticleHeader* header = fListType == kListTypeErrors ? new (this) CErrorHeader(this)
                                                                  : new (this) CArticleHeader(this);
            int kept = 0;
            try {
                kept = header->ReadFromBuffer(line, this, lineOffset);
            } catch (OSErr code) {
                if (fLoadRecent)
                    fLoadRecent->pendingSubject = {};
                DeallocateHeader(header);
                if (code != kCorruptErr)
                    throw;
                ++fDeadCount;
                FileIsCorrupt();
                continue;
            } catch (...) {
                if (fLoadRecent)
                    fLoadRecent->pendingSubject = {};
                DeallocateHeader(header);
                throw;
            }
            // A kept header's subject may serve later records.
            if (fLoadRecent) {
                if (kept)
                    fLoadRecent->KeepPending();
                else
                    fLoadRecent->pendingSubject = {};
            }
            if (kept) {
                waiting[waitingCount++] = header;
                if (waitingCount == kTableBatch)
                    enterWaiting();
            } else {
                DeallocateHeader(header);
                ++fDeadCount;
            }
        }
    } catch (...) {
        enterWaiting();
        PlaceWaitingInTrees();
        throw;
    }
    enterWaiting();
    PlaceWaitingInTrees();
}

void CArticleHeaderList::AddLoadedToTables(CArticleHeader* const* headers, const std::uint32_t* idHashes,
                                           const std::uint32_t* subjectHashes, std::size_t count)
{
    // The marks first (under the array mutex, as the tables): a locked
    // write waits for the writes before it, and those to the tables' slots
    // are slow.
    if (fIsPrimary)
        for (std::size_t i = 0; i < count; ++i)
            headers[i]->SetFlag(CArticleHeader::kFlagInTables, true);
    if (fUsesMessageIDTable)
        fMessageIDTable.AddHashedBatch(headers, idHashes, count);
    fStrippedSubjectTable.AddHashedBatch(headers, subjectHashes, count);
}

void CArticleHeaderList::FileIsCorrupt()
{
    if (++fBadRecordCount <= kMaxBadRecords) {
        fCompactionNeeded = true;
        return;
    }
    fBadRecordCount = 0;
    fCompactionNeeded = false;
    throw OSErr(kCorruptErr);
}

void CArticleHeaderList::CheckAbortNow()
{
    // A plain load first: the exchange (a locked write) only when asked.
    if (fAbortLoading.load(std::memory_order_relaxed) && fAbortLoading.exchange(false) &&
        !platform::MainThreadQueue::InMainThread())
        throw OSErr(kNetAbortedErr);
}

// Deletes the headers that are older than the set keeps them: the same as
// deleting each one (stored article, write now, release) from the last to
// the first, with the array closed up once at the end.
void CArticleHeaderList::ExpireOnLoad()
{
    if (fListType != kListTypeNews || !fMessageSet || fMessageSet->GetSetType() == kSetTypeNZB)
        return;
    const std::int16_t days = fMessageSet->GetKeepHeadersDays();
    // -1 keeps every header; other negative values cannot name an age.
    if (days < 0)
        return;
    const std::int64_t limit = std::int64_t(GetCurrentDate()) - std::int64_t(kSecondsPerDay) * days;
    if (limit <= 0)
        return;
    const bool withBody = fMessageSet->GetExpireAlsoWithBody();
    if (fProgress)
        fProgress->SetActionText(GetLocalizedCText(kProgressList, kPurgingOldArticlesIndex));

    const ArrayIndexT count = GetCount();
    std::vector<char> expire(std::size_t(count) + 1, 0);
    std::size_t expiring = 0;
    for (ArrayIndexT i = count; i >= 1; --i) {
        CArticleHeader* header = (*this)[i];
        if (std::int64_t(header->GetDate()) >= limit)
            continue;
        if (!withBody && header->GetContent() != kContentPartsMissing && header->GetContent() != kContentComplete)
            continue;
        expire[std::size_t(i)] = 1;
        ++expiring;
    }
    if (expiring == 0)
        return;

    std::vector<CArticleHeaderList*> peers;
    CollectFamily(peers);
    std::vector<CArticleHeader*> released;
    released.reserve(expiring);
    for (ArrayIndexT i = count; i >= 1; --i) {
        if (!expire[std::size_t(i)])
            continue;
        CArticleHeader* header = (*this)[i];
        bool everywhere = true;
        for (CArticleHeaderList* peer : peers)
            if (peer != this)
                everywhere = peer->PeerRemove(header) && everywhere;
        header->CleanUp(true);
        {
            SMutexLock lock(fArrayMutex);
            RemoveFromTables(header);
        }
        header->fState = kStateDeleted;
        header->MarkDirty();
        try {
            header->DeleteArticleObject();
        } catch (...) {
            LogCurrentException("Deleting a stored article failed", fFilePath.filename().string());
        }
        try {
            if (!fFile.IsOpen())
                throw OSErr(kNilPointerErr);
            SMutexLock lock(fFileMutex);
            header->CommitChanges(fFile);
        } catch (OSErr) {
            fCompactionNeeded = true;
        }
        if (UsesTrees()) {
            if (fThreadTree)
                fThreadTree->HeaderGoing(header);
            if (fFileTree)
                fFileTree->HeaderGoing(header);
        }
        ++fDeadCount;
        if (everywhere)
            released.push_back(header);
        if (fProgress)
            fProgress->Step();
    }
    {
        SMutexLock lock(fArrayMutex);
        ArrayIndexT kept = 0;
        for (ArrayIndexT i = 1; i <= count; ++i)
            if (!expire[std::size_t(i)])
                (*this)[++kept] = (*this)[i];
        RemoveItemsAt(std::uint32_t(count - kept), kept + 1);
        fLastFoundIndex = 0;
    }
    for (CArticleHeader* header : released)
        DeallocateHeader(header);
    FlushFile();
}

// ---- commits ----------------------------------------------------------------------

bool CArticleHeaderList::IsDue() const
{
    return fCompactionNeeded.load() || fDeadCount.load() >= kCompactDeadThreshold ||
           fDirtyCount.load() > kCompactDirtyThreshold;
}

void CArticleHeaderList::CommitChanges(bool force, bool allowCompaction, bool stringsChanged)
{
    SMutexTryLock lock(fCommitMutex);
    if (!lock.IsLocked() || fCommitting.load())
        return;
    if (!force && HasCommitTimer()) {
        if (stringsChanged)
            fCompactionNeeded = true;
        return;
    }
    fCommitting = true;
    struct EndCommit {
        std::atomic<bool>& flag;
        ~EndCommit() { flag = false; }
    } endCommit{fCommitting};
    if (!force && fDirtyCount.load() + fAppendedCount.load() < kCommitDirtyMinimum) {
        if (stringsChanged)
            fCompactionNeeded = true;
        return;
    }
    if (!fMessageSet || fMessageSet->IsDeleted())
        return;
    // A list that holds only part of its file may patch records in place
    // but never rewrites the file.
    const bool incomplete = fIncomplete.load();
    const bool blocked = !allowCompaction || fAdding || fArchiving || incomplete;
    if (fCompactionNeeded.load()) {
        if (blocked && !incomplete) {
            StartCommitTimer();
            return;
        }
        if (incomplete)
            WriteDirtyInPlace();
        else
            CompactFile(false);
    } else if (blocked && stringsChanged && !incomplete) {
        StartCommitTimer();
        return;
    } else if (!blocked && (stringsChanged || fDirtyCount.load() > kCompactDirtyThreshold)) {
        CompactFile(false);
    } else {
        WriteDirtyInPlace();
    }
    if (fListType == kListTypeNews || fListType == kListTypeSetType4)
        StartCommitTimer();
}

void CArticleHeaderList::WriteDirtyInPlace()
{
    if (fDirtyCount.load() <= 0 && fAppendedCount.load() <= 0)
        return;
    if (!fFile.IsOpen())
        throw OSErr(kNilPointerErr);
    // Records of an older file version have other widths: only a
    // compaction may touch them.
    if (fFileVersion != kCurrentHeaderFileVersion) {
        fCompactionNeeded = true;
        return;
    }
    SMutexLock arrayLock(fArrayMutex);
    SMutexLock fileLock(fFileMutex);
    // The count starts again before the records are written: a header
    // changed while this runs counts itself anew (its writer cleared its
    // flag first).  A failed write gives the count back.
    const std::int32_t pending = fDirtyCount.exchange(0);
    const std::int32_t appended = fAppendedCount.exchange(0);
    try {
        WriteFileHeader(nullptr);
        const ArrayIndexT count = GetCount();
        for (ArrayIndexT i = 1; i <= count; ++i) {
            CArticleHeader* header = (*this)[i];
            if (!header->IsDirty())
                continue;
            header->CommitChanges(fFile);
        }
        fFile.Flush(true);
    } catch (...) {
        fDirtyCount += pending;
        fAppendedCount += appended;
        throw;
    }
    fUnflushedWrites = 0;
    if (fAdding || fArchiving)
        fFile.SeekToEnd();
}

void CArticleHeaderList::CommitSortIDs()
{
    SMutexLock lock(fCommitMutex);
    if (!fFile.IsOpen())
        return;
    SMutexLock arrayLock(fArrayMutex);
    SMutexLock fileLock(fFileMutex);
    // As in WriteDirtyInPlace: changes made meanwhile count themselves anew.
    const std::int32_t pending = fDirtyCount.exchange(0);
    try {
        for (ArrayIndexT i = 1; i <= GetCount(); ++i) {
            CArticleHeader* header = (*this)[i];
            if (header->IsDirty())
                header->WriteSort(fFile);
        }
        fFile.Flush(true);
    } catch (...) {
        fDirtyCount += pending;
        throw;
    }
    fUnflushedWrites = 0;
}

void CArticleHeaderList::StartCommitTimer()
{
    std::lock_guard lock(fTimerMutex);
    if (fCommitTimer.load() != 0)
        return;
    auto id = platform::MainLoopTimers::Shared().Schedule(std::chrono::seconds(kCommitTimerSeconds),
                                                          [this] { CommitTimer(); });
    if (id == 0)
        throw OSErr(kNilPointerErr);
    fCommitTimer = id;
}

void CArticleHeaderList::StopCommitTimer()
{
    std::uint64_t id;
    {
        std::lock_guard lock(fTimerMutex);
        id = fCommitTimer.exchange(0);
    }
    if (id != 0)
        platform::MainLoopTimers::Shared().Cancel(id);
}

void CArticleHeaderList::CommitTimer()
{
    {
        std::lock_guard lock(fTimerMutex);
        fCommitTimer = 0;
    }
    try {
        CommitChanges(true, true, false);
    } catch (...) {
        LogCurrentException("Saving header file failed", fFilePath.filename().string());
    }
}

bool CArticleHeaderList::CompactIfNeeded(bool force)
{
    if (!IsDue())
        return false;
    if (GetCount() <= 199)
        fProgress = nullptr;
    if (force)
        CompactFile(true);
    else
        CommitChanges(true, true, true);
    fProgress = nullptr;
    return true;
}

std::int32_t CArticleHeaderList::GetCompactThreshold() const
{
    if (fCompactionNeeded.load())
        return 0;
    return std::max(0, kCompactDeadThreshold - fDeadCount.load());
}

bool CArticleHeaderList::WillCompactOnDecrement() const
{
    return fOpenCount.load() == 1 && IsDue();
}

// ---- compaction ------------------------------------------------------------------

OSErr CArticleHeaderList::CreateCompactionFile(std::filesystem::path& file)
{
    return CreateFreshFile(fFilePath.parent_path(), file);
}

void CArticleHeaderList::LogCompactionError(OSErr code)
{
    const std::int32_t setID = fMessageSet ? fMessageSet->GetID() : 0;
    LStr255 message(GetLocalizedCText(kCompactionFailedList, kCompactionFailedIndex).c_str());
    LogError(0, kErrorAreaDataFiles, code, message.TextPtr(), setID);
}

void CArticleHeaderList::LogListFailure(OSErr code, const char* what, const char* extra) const
{
    const std::int32_t setID = fMessageSet ? fMessageSet->GetID() : 0;
    LStr255 message(LocalizedString(what).c_str());
    const std::string file = fFilePath.filename().string();
    LogError(0, kErrorAreaDataFiles, code, message.TextPtr(), setID, 0, 0, extra ? extra : file.c_str());
}

// The list stays on its old file: the failure is logged, the changes that an
// in-place rewrite can express are written, and the compaction stays due so
// that the next commit tries again.
void CArticleHeaderList::CompactFailed(OSErr code)
{
    if (UsesTrees() && fThreadTree)
        fThreadTree->ResetReferenceFlags();
    LogCompactionError(code);
    fCompactionNeeded = true;
    try {
        WriteDirtyInPlace();
    } catch (const OSErr& error) {
        LogListFailure(error, "Writing changed headers in place failed");
    }
}

void CArticleHeaderList::CompactFile(bool force)
{
    SMutexLock lock(fCompactionMutex);
    if (fCompacting.load() || !fFile.IsOpen() || !fIsPrimary)
        return;
    if (!force && fOpenCount.load() == 0 && fFileVersion == kCurrentHeaderFileVersion)
        return;
    if (fIncomplete.load())
        return;
    fCompacting = true;
    struct EndCompaction {
        std::atomic<bool>& flag;
        ~EndCompaction() { flag = false; }
    } endCompaction{fCompacting};

    std::filesystem::path temp;
    OSErr err = CreateCompactionFile(temp);
    if (err) {
        CompactFailed(err);
        return;
    }
    auto removeTemp = [&temp] {
        std::error_code ignored;
        std::filesystem::remove(temp, ignored);
    };
    THeaderFileStream out;
    if (out.Open(temp, "w+") != kNoErr) {
        removeTemp();
        CompactFailed(kOpenErr);
        return;
    }

    // The records ask the thread tree for their References: the trees'
    // locks come before the array mutex.
    STreeLocks trees(*this);
    SMutexLock arrayLock(fArrayMutex);
    const ArrayIndexT count = GetCount();
    // The writers clear the dirty flags; a failed compaction puts them back
    // so that the changes are written in place instead.
    std::vector<char> dirty(std::size_t(count) + 1, 0);
    for (ArrayIndexT i = 1; i <= count; ++i)
        dirty[std::size_t(i)] = (*this)[i]->IsDirty() ? 1 : 0;
    // Changes made while the records are written count themselves anew.
    const std::int32_t pendingDirty = fDirtyCount.exchange(0);
    const std::int32_t pendingAppended = fAppendedCount.exchange(0);
    auto restoreDirty = [&] {
        for (ArrayIndexT i = 1; i <= count; ++i)
            if (dirty[std::size_t(i)])
                (*this)[i]->SetFlag(CArticleHeader::kFlagDirty, true);
        fDirtyCount += pendingDirty;
        fAppendedCount += pendingAppended;
    };
    // Every record is written in full: their References start again from
    // the whole chain of each thread.
    if (UsesTrees() && fThreadTree)
        fThreadTree->ResetReferenceFlags();
    // Where each record goes in the new file, adopted once it is in place.
    std::vector<std::int64_t> written(std::size_t(count) + 1, 0);
    try {
        WriteFileHeader(&out);
        // The records follow as appends: the stream gathers them into large
        // writes and knows each record's offset without asking the file.
        if (!out.SeekToEnd())
            throw OSErr(kWriteErr);
        // A thread of the stream's own writes the records formatted so far
        // while the next ones are formatted.
        out.WriteBehind();
        for (ArrayIndexT i = 1; i <= count; ++i) {
            written[std::size_t(i)] = out.Tell();
            (*this)[i]->WriteFullToFile(out);
        }
        err = out.Flush(true);
        if (err)
            throw err;
    } catch (OSErr code) {
        out.Close();
        removeTemp();
        restoreDirty();
        arrayLock.UnLock();
        CompactFailed(code);
        return;
    }
    out.Close();

    // The new file takes the old one's name while the old one is still
    // open: where that fails, the list simply stays on its old file.
    SMutexLock fileLock(fFileMutex);
    if (std::rename(temp.c_str(), fFilePath.c_str()) != 0) {
        OSErr renameError = LastError();
        removeTemp();
        restoreDirty();
        if (UsesTrees() && fThreadTree)
            fThreadTree->ResetReferenceFlags();
        fileLock.UnLock();
        arrayLock.UnLock();
        LogCompactionError(renameError);
        fCompactionNeeded = true;
        try {
            WriteDirtyInPlace();
        } catch (...) {
            LogCurrentException("Writing changed headers in place failed", fFilePath.filename().string());
        }
        return;
    }
    // Closing the replaced file lets go of its pages, which for a large
    // file takes a while: the stream does that on a thread of its own.
    fFile.CloseReplaced();
    platform::SyncFolder(fFilePath.parent_path());
    for (ArrayIndexT i = 1; i <= count; ++i) {
        CArticleHeader* header = (*this)[i];
        header->UpdateFileOffset(written[std::size_t(i)]);
        header->UpdateRefsLength();
    }
    err = fFile.Open(fFilePath, "r+");
    if (err)
        throw err;
    fFileLength = fFile.Length();
    if (UsesTrees() && fThreadTree)
        fThreadTree->ResetReferenceFlags();
    fCompactionNeeded = false;
    fDeadCount = 0;
    fFileVersion = kCurrentHeaderFileVersion;
    fUnflushedWrites = 0;
    if (fAdding || fArchiving)
        fFile.SeekToEnd();
}

// ---- clearing ----------------------------------------------------------------------

void CArticleHeaderList::ClearChildContents()
{
    SMutexLock lock(fArrayMutex);
    FreeHashTables(false);
    RemoveItemsAt(std::uint32_t(GetCount()), 1);
    SMutexLock poolLock(fPoolMutex);
    if (fPool)
        fPool->ReleaseAll();
    ReleaseArenaLocked();
}

void CArticleHeaderList::ClearFile()
{
    {
        SMutexLock commitLock(fCommitMutex);
        {
            SMutexLock lock(fArrayMutex);
            FreeHashTables(false);
        }
        ClearTreesAndCollections();
        {
            SMutexLock lock(fArrayMutex);
            for (ArrayIndexT i = GetCount(); i >= 1; --i)
                (*this)[i]->CleanUp(true);
            RemoveItemsAt(std::uint32_t(GetCount()), 1);
        }
        {
            SMutexLock poolLock(fPoolMutex);
            if (fPool)
                fPool->ReleaseAll();
            ReleaseArenaLocked();
        }
        if (fDownloadList)
            DiscardChild(fDownloadList);
        if (fExpiredList)
            DiscardChild(fExpiredList);
        std::vector<CArticleHeaderList*> children;
        {
            SMutexLock lock(fChildListMutex);
            for (ArrayIndexT i = 1; i <= fChildren.GetCount(); ++i)
                children.push_back(fChildren[i]);
        }
        for (CArticleHeaderList* child : children)
            child->ClearChildContents();
        fCompactionNeeded = false;
        fDeadCount = 0;
        fDirtyCount = 0;
        fAppendedCount = 0;
    }
    if (fFilePath.empty())
        throw OSErr(kNilPointerErr);
    fNextRecordID = 0;
    InitFile();
    fIncomplete = false;
    if (!IsOpen()) {
        CloseFile(false);
    } else {
        ReadFile();
    }
}

}  // namespace varn
