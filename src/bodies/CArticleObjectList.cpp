/*
 * Keeps the stored articles of one message set as an array of pool objects, mirrored in a text
 * file with one record line each. The first open reads the file into the array and the last close
 * saves and empties it. In between, commits rewrite dirty articles in place, for some lists on a
 * timer. Changed strings, dropped damaged records or many dead ones lead to a compaction, which
 * writes a new file and swaps it in. Locks nest in the order open count, commit, adding, array;
 * nested calls take the first two again, so those must be recursive.
 */
#include "bodies/CArticleObjectList.h"

#include "bodies/CDraftObject.h"
#include "foundation/HeldObjects.h"
#include "foundation/LArray.h"
#include "headers/CArticleHeader.h"
#include "platform/AtomicFile.h"
#include "platform/SyncBatch.h"
#include "sets/CMessageSet.h"
#include "store/ErrorLog.h"
#include "store/ListFileSupport.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <unistd.h>

namespace fs = std::filesystem;

namespace varn {

namespace {

// The stored-article file: three header lines (the version; the count of
// stored articles when written, a size hint, and the last ID; the list type
// and two fields that are always 0), then one record line per article.
struct ArticleObjectFile {
    // The three lines come to 31 bytes with a one-digit version: 2, 18 and 11. The rest is spare
    // room.
    static constexpr std::size_t kHeaderMax = 64;
    // Writes the header lines into out, at the widths commits rewrite them
    // in place; their length.
    static int Header(char (&out)[kHeaderMax], std::int32_t version, std::uint32_t count, std::uint32_t lastID,
                      std::int32_t type)
    {
        // For ten articles, last ID 300 and type 3, the second line is 0000000A, a tab and
        // 0000012C, and the third holds 03, 00 and 0000. The hexadecimal fields keep their width
        // up to the largest 32-bit value, so a growing count does not shift the records.
        return std::snprintf(out, sizeof out, "%d\n%08X\t%08X\n%02d\t%02d\t%04d\n", version, count, lastID, type, 0,
                             0);
    }
};

// Lists whose open set commits on the timer: the Inbox-like, the Errors box,
// subscriptions, searches and NZB sets (not the outgoing and sent boxes,
// not archives).
bool UsesCommitTimer(std::int16_t listType)
{
    return listType == 0 || listType == 5 || listType > 6;
}

OSErr CodeOf(int error, OSErr fallback)
{
    return error == 0 ? fallback : listfile::ErrnoToOSErr(error, fallback);
}

// Whether a header line has the layout of pattern, character by character:
// '9' a decimal digit, 'X' a hexadecimal one, anything else itself.
bool HasLayout(const char* line, const char* pattern)
{
    // A line that is too short fails at its closing zero, so the loop does not run past its end,
    // and the last test refuses a line that is too long. "A\t12C\n" holds the same numbers as
    // "0000000A\t0000012C\n", but only the second has the layout.
    std::size_t i = 0;
    for (; pattern[i] != 0; ++i) {
        const unsigned char c = static_cast<unsigned char>(line[i]);
        const bool fits = pattern[i] == '9'   ? std::isdigit(c) != 0
                          : pattern[i] == 'X' ? std::isxdigit(c) != 0
                                              : c == static_cast<unsigned char>(pattern[i]);
        if (!fits)
            return false;
    }
    return line[i] == 0;
}

// A file name the file system refuses.
bool IsBadName(int error)
{
    return error == ENAMETOOLONG || error == EILSEQ || error == EINVAL;
}

}  // namespace

CArticleObjectList::CArticleObjectList(CMessageSet* set, PoolSource& poolSource) : fSet(set), fPool(poolSource)
{
    // Without a set the list keeps its initial type until a file is read, as ReadFile takes the
    // type from the header.
    if (set != nullptr)
        SetType(set->GetSetType());
}

CArticleObjectList::~CArticleObjectList()
{
    // The timer's callback holds a bare pointer to this list, so the timer goes first.
    StopCommitTimer();
    try {
        if (fFile != nullptr) {
            PurgeArticles();
            CloseFile(false);
        }
    } catch (...) {
        // The list goes with its set; what could not be written stays as the
        // last commit left it.
    }
    // PurgeArticles has already emptied the list if a file was open; this covers a list without a
    // file and a purge cut short.
    DropArticles(false);
}

// ---- identity -----------------------------------------------------------------------

void CArticleObjectList::SetType(std::int16_t setType)
{
    // Set types 2 and 3 become list types 3 and 4, the ones for which NewArticle makes drafts. A
    // set type not listed here leaves fListType as it is.
    switch (setType) {
    case 1: fListType = 1; break;
    case 2: fListType = 3; break;
    case 3: fListType = 4; break;
    case 4: fListType = 5; break;
    case 5: fListType = 6; break;
    case 6: fListType = 2; break;
    case 7:
    case 9:
    case 10: fListType = 0; break;
    default: break;
    }
}

void CArticleObjectList::SetURL(const URL& url)
{
    SetPath(url.FilePath());
}

void CArticleObjectList::SetPath(const fs::path& path)
{
    fPath = path;
}

std::int32_t CArticleObjectList::OwnerSetID() const
{
    return fSet != nullptr ? fSet->GetID() : 0;
}

// The log takes a Pascal string: a length byte, then the text without a closing zero. "abc"
// becomes 3, a, b, c, and text beyond 255 bytes is cut, as the length byte can hold no more.
void CArticleObjectList::LogFailure(OSErr code, const char* text) const
{
    Str255 message;
    const std::size_t length = std::min<std::size_t>(std::strlen(text), 255);
    message[0] = static_cast<unsigned char>(length);
    std::memcpy(message + 1, text, length);
    LogError(0, kErrorAreaDataFiles, code, message, OwnerSetID());
}

// ---- memory ---------------------------------------------------------------------------

void* CArticleObjectList::Allocate(std::size_t size)
{
    SMutexLock lock(fPoolMutex);
    void* block = fPool.Allocate(size);
    if (block == nullptr)
        throw OSErr(kNilPointerErr);
    return block;
}

char* CArticleObjectList::CopyString(const char* text)
{
    SMutexLock lock(fPoolMutex);
    // Null text is stored as an empty string, so the copy can be read without a test.
    char* copy = fPool.CopyString(text != nullptr ? text : "");
    if (copy == nullptr)
        throw OSErr(kNilPointerErr);
    return copy;
}

char** CArticleObjectList::AllocateCharStarArray(std::size_t count)
{
    SMutexLock lock(fPoolMutex);
    char** array = fPool.AllocateArray<char*>(count);
    if (array == nullptr)
        throw OSErr(kNilPointerErr);
    for (std::size_t i = 0; i < count; ++i)
        array[i] = nullptr;
    return array;
}

void CArticleObjectList::DeallocateObject(void* block)
{
    if (block == nullptr)
        return;
    SMutexLock lock(fPoolMutex);
    fPool.DeallocateObject(block);
}

// The new article is not listed yet: until InternalAdd takes it, the caller has to hand it to
// DeallocateArticle on failure, as CreateArticleObject and ReadLine do.
CArticleObject* CArticleObjectList::NewArticle()
{
    // The outgoing and sent boxes keep drafts.  A draft takes the user's
    // defaults once the pool lock is released; while the file is read (under
    // the list's locks) it takes no identity, which its record holds.
    const bool drafts = fListType == 3 || fListType == 4;
    CArticleObject* article = nullptr;
    {
        SMutexLock lock(fPoolMutex);
        article = drafts ? static_cast<CArticleObject*>(fPool.New<CDraftObject>(this))
                         : fPool.New<CArticleObject>(this);
    }
    if (article == nullptr)
        throw OSErr(kNilPointerErr);
    if (drafts)
        static_cast<CDraftObject*>(article)->TakeDefaults(!fOpening.load());
    return article;
}

void CArticleObjectList::DeallocateArticle(CArticleObject* article)
{
    if (article == nullptr)
        return;
    article->FreePaths();
    SMutexLock lock(fPoolMutex);
    fPool.Delete(article);
}

void CArticleObjectList::DropArticles(bool deleteText)
{
    std::vector<CArticleObject*> articles;
    {
        std::lock_guard lock(fArrayMutex);
        // The array is emptied in one step under its lock, so that other threads find an empty
        // list and not articles being torn down. The cleaning up then runs without that lock.
        articles.swap(fArticles);
    }
    for (auto it = articles.rbegin(); it != articles.rend(); ++it) {
        (*it)->CleanUp(deleteText);
        DeallocateArticle(*it);
    }
    SMutexLock lock(fPoolMutex);
    fPool.ReleaseAll();
}

// ---- opening ---------------------------------------------------------------------------

void CArticleObjectList::IncrementOpenCount()
{
    std::lock_guard lock(fOpenCountMutex);
    // Only the first open reads the file; later ones just count. The lock is held for the whole
    // read, so a second opener waits and then finds the list loaded.
    if (fOpenCount.load() > 0) {
        ++fOpenCount;
        return;
    }
    fOpening = true;
    try {
        OpenFile();
        fCorruptCount = 0;
        if (fArchiving) {
            // During archiving the file is opened only to be appended to: nothing is read and the
            // open count stays 0, which tells EndArchivingArticles to close the file again.
            std::fseek(fFile, 0, SEEK_END);
        } else {
            ReadFile();
            fOpenCount = 1;
        }
    } catch (...) {
        // The set gives nothing back for a failed open: the list stays
        // closed with nothing loaded.
        try {
            if (fFile != nullptr)
                DropArticles(false);
        } catch (...) {
            // The open's own failure is what the caller hears about; what
            // was loaded is let go as far as it can be.
        }
        if (fFile != nullptr) {
            std::fclose(fFile);
            fFile = nullptr;
        }
        {
            // The flag changes under the mutex that WaitUntilRead tests it with. Otherwise the
            // change and the wake-up could fall between its test and its sleep, and it would wait
            // on.
            std::lock_guard readLock(fReadMutex);
            fOpening = false;
        }
        fReadDone.notify_all();
        throw;
    }
    {
        std::lock_guard readLock(fReadMutex);
        fOpening = false;
    }
    fReadDone.notify_all();
}

void CArticleObjectList::WaitUntilRead()
{
    std::unique_lock lock(fReadMutex);
    fReadDone.wait(lock, [this]() { return !fOpening.load(); });
}

void CArticleObjectList::DecrementOpenCount()
{
    std::lock_guard lock(fOpenCountMutex);
    if (fOpenCount.load() <= 0)
        return;
    // The count is 0 from here on, so the commit inside PurgeArticles starts no new timer. Purging
    // comes before closing because it writes to the open file.
    if (--fOpenCount > 0)
        return;
    try {
        PurgeArticles();
    } catch (...) {
        CloseFile(false);
        throw;
    }
    CloseFile(false);
}

void CArticleObjectList::OpenFile()
{
    std::lock_guard lock(fCommitMutex);
    if (fFile != nullptr)
        return;
    if (fPath.empty())
        throw OSErr(kNilPointerErr);
    fFile = std::fopen(fPath.c_str(), "r+b");
    if (fFile != nullptr) {
        // A file made empty by its set (or cut short before its first
        // line) is a new list.
        CheckFileLength();
        if (fFileLength == 0)
            InitFile();
        std::fseek(fFile, 0, SEEK_SET);
        return;
    }
    const int error = errno;
    // Only a missing file or an unusable name goes on to creation. With another error, such as
    // denied access, the file may well exist and must not give way to an empty list.
    if (error != ENOENT && !IsBadName(error))
        throw CodeOf(error, kOpenErr);
    try {
        if (IsBadName(error) && fSet != nullptr) {
            // The set chooses a new base name for its files first.
            fSet->DetermineFileNameX();
            // The path has to follow the new base name before CreateFile uses it.
            if (std::optional<URL> url = fSet->GetFileURL(kSetFileKindArticles, false, nullptr, nullptr))
                SetURL(*url);
            fSet->CommitSetList();
        }
        CreateFile();
        InitFile();
        if (fFile == nullptr)
            throw OSErr(kOpenErr);
    } catch (...) {
        if (fFile != nullptr) {
            std::fclose(fFile);
            fFile = nullptr;
        }
        std::error_code ec;
        // A file left half made is removed, so that the next open starts from a missing file and
        // not from a broken one.
        fs::remove(fPath, ec);
        throw;
    }
}

void CArticleObjectList::CreateFile()
{
    // O_EXCL leaves a file that has turned up meanwhile as it is, and EEXIST then counts as
    // success. Mode 0600 lets only the owner read the articles.
    const int fd = ::open(fPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EEXIST)
            return;
        throw CodeOf(errno, kOpenErr);
    }
    ::close(fd);
    // Syncing the folder is meant for the new entry itself, which a sync of the file alone need
    // not make durable.
    listfile::SyncFolder(fPath.parent_path());
}

void CArticleObjectList::InitFile()
{
    std::lock_guard lock(fCommitMutex);
    if (fFile == nullptr) {
        fFile = std::fopen(fPath.c_str(), "r+b");
        if (fFile == nullptr)
            throw CodeOf(errno, kOpenErr);
    }
    WriteFileHeader(fFile, GetCount());
    FlushFile();
    CheckFileLength();
}

void CArticleObjectList::InitEmptyFile()
{
    std::lock_guard lock(fCommitMutex);
    const bool wasOpen = fFile != nullptr;
    std::int64_t length = 0;
    if (wasOpen) {
        CheckFileLength();
        length = fFileLength;
    } else {
        std::error_code ec;
        length = std::int64_t(fs::file_size(fPath, ec));
        if (ec)
            length = 0;
    }
    // A file with content is left untouched, as InitFile would write a header over its start.
    if (length > 0)
        return;
    InitFile();
    if (!wasOpen)
        CloseFile(false);
}

void CArticleObjectList::WriteFileHeader(std::FILE* file, std::int32_t count)
{
    if (file == nullptr)
        throw OSErr(kNilPointerErr);
    char header[ArticleObjectFile::kHeaderMax];
    const int length = ArticleObjectFile::Header(header, GetCurrentVersion(), static_cast<std::uint32_t>(count),
                                                 static_cast<std::uint32_t>(fLastID.load()), fListType);
    // Leaves the position behind the header, so a caller that goes on appending must seek to the
    // end first.
    if (std::fseek(file, 0, SEEK_SET) != 0 || std::fwrite(header, 1, std::size_t(length), file) != std::size_t(length))
        throw OSErr(kWriteErr);
}

void CArticleObjectList::ReadFile()
{
    std::lock_guard lock(fCommitMutex);
    if (fFile == nullptr)
        return;
    std::fseek(fFile, 0, SEEK_SET);
    char line[256];
    auto readLine = [&]() {
        if (std::fgets(line, sizeof line, fFile) == nullptr)
            throw OSErr(kCorruptErr);
    };
    // Commits rewrite the three header lines in place at the widths they
    // are written with ("%d" of a one-digit version, "%08X\t%08X",
    // "%02d\t%02d\t%04d"): a line of another width would leave stray bytes
    // behind that read as a record, or cut into the first record.  Such a
    // file is refused, and a copy of it is kept.
    auto refuse = [&]() {
        KeepDamagedFile();
        throw OSErr(kCorruptErr);
    };
    int version = 0;
    readLine();
    char extra = 0;
    // Two conversions mean the number is followed by one more character, which has to be the
    // newline. "1\n" passes; "07\n" passes here too, but it has two digits and is refused by the
    // layout test.
    if (std::sscanf(line, "%d%c", &version, &extra) != 2 || extra != '\n')
        throw OSErr(kCorruptErr);
    if (!HasLayout(line, "9\n"))
        refuse();
    unsigned hint = 0;
    unsigned lastID = 0;
    readLine();
    // With the top bit set the last ID would turn negative as a signed 32-bit number, so 80000000
    // and above is taken as damage.
    if (std::sscanf(line, "%8X\t%8X", &hint, &lastID) != 2 || (lastID & 0x80000000u) != 0)
        throw OSErr(kCorruptErr);
    if (!HasLayout(line, "XXXXXXXX\tXXXXXXXX\n"))
        refuse();
    int type = 0;
    int zero1 = 0;
    int zero2 = 0;
    readLine();
    if (std::sscanf(line, "%2d\t%2d\t%4d", &type, &zero1, &zero2) != 3 || type >= 7 || type < 0)
        throw OSErr(kCorruptErr);
    if (!HasLayout(line, "99\t99\t9999\n"))
        refuse();
    fFileVersion = static_cast<std::int16_t>(version);
    fListType = static_cast<std::int16_t>(type);
    fLastID = static_cast<std::int32_t>(lastID);
    {
        // The count is only a hint: a damaged one is believed no further
        // than the file could hold (a live record takes at least 8 bytes),
        // so that a short file does not reserve room for a million records.
        const std::uint64_t fits = std::uint64_t(std::max<std::int64_t>(fFileLength, 0)) / 8 + 1;
        std::lock_guard arrayLock(fArrayMutex);
        // In a file of 800 bytes a hint of FFFFFFFF is cut to 800 / 8 + 1 = 101 places. The figure
        // is no limit: the array still grows to as many articles as are read.
        fArticles.reserve(std::size_t(std::min<std::uint64_t>({hint, 1u << 20, fits})));
    }
    ReadRecords(std::ftell(fFile));
    CheckFileLength();
    if (fFileVersion != GetCurrentVersion()) {
        // The file is rewritten in the current version at once. During the first open the open
        // count is still 0, and the differing fFileVersion is what lets CompactLocked go ahead
        // without being forced.
        CompactFile(false);
        fFileVersion = GetCurrentVersion();
    }
}

void CArticleObjectList::KeepDamagedFile()
{
    // Once for the list: opening the same file again adds no copies.
    if (fDamagedCopyKept)
        return;
    fs::path copy;
    const OSErr err = listfile::KeepDamagedCopy(fPath, copy);
    if (err != kNoErr) {
        LogFailure(err, "Could not keep a copy of the damaged stored-article list");
        return;
    }
    fDamagedCopyKept = true;
    const std::string text = "The damaged stored-article list was kept as " + copy.filename().string();
    LogFailure(kCorruptErr, text.c_str());
}

void CArticleObjectList::ReadRecords(std::int64_t start)
{
    // The records are read in chunks; a line may run across chunks and be
    // up to kArticleRecordMaxLine bytes long.  Each thread reads into its
    // own buffer, so readers never wait for each other.
    thread_local std::string pending;
    pending.clear();
    // No larger than what is left of the file (plus one byte, so that the
    // end is seen in one read), and not cleared: fread fills what is used.
    std::size_t chunkSize = kArticleListChunk;
    struct stat info {};
    // With 100 bytes left the chunk is raised from 101 to 4096 bytes; a large file gets
    // kArticleListChunk, which must not be below 4096 for the clamp to be valid.
    if (::fstat(::fileno(fFile), &info) == 0 && info.st_size >= start)
        chunkSize = std::clamp<std::size_t>(std::size_t(info.st_size - start) + 1, 4096, kArticleListChunk);
    const std::unique_ptr<char[]> buffer = std::make_unique_for_overwrite<char[]>(chunkSize);
    const std::span<char> chunk(buffer.get(), chunkSize);
    std::int64_t chunkStart = start;
    std::int64_t lineStart = start;
    bool skippingLongLine = false;
    std::fseek(fFile, long(start), SEEK_SET);
    // Frees the last unused spare however the loop ends, by the end of the file or by an
    // exception.
    struct DropSpare {
        CArticleObjectList& list;
        ~DropSpare()
        {
            list.DeallocateArticle(list.fSpare);
            list.fSpare = nullptr;
        }
    } dropSpare{*this};
    for (;;) {
        const std::size_t read = std::fread(chunk.data(), 1, chunk.size(), fFile);
        if (read == 0) {
            if (std::ferror(fFile))
                throw OSErr(kIOErr);
            break;
        }
        std::size_t pos = 0;
        while (pos < read) {
            const void* lf = std::memchr(chunk.data() + pos, '\n', read - pos);
            // With a newline, end lies one past it, so the record is passed on with its newline.
            // Without one, the rest of the chunk is only part of a line and waits in pending.
            const std::size_t end =
                lf != nullptr ? std::size_t(static_cast<const char*>(lf) - chunk.data()) + 1 : read;
            if (!skippingLongLine) {
                pending.append(chunk.data() + pos, end - pos);
                // An overlong line counts as one damaged record. Its remaining bytes are skipped
                // up to the next newline, which keeps pending from growing with a file that has no
                // newlines.
                if (pending.size() > kArticleRecordMaxLine) {
                    ++fDeadCount;
                    RecordCorrupt();
                    skippingLongLine = true;
                    pending.clear();
                }
            }
            pos = end;
            if (lf == nullptr)
                break;
            if (!skippingLongLine)
                ReadLine(pending.data(), pending.size(), lineStart);
            skippingLongLine = false;
            pending.clear();
            // File offset of the next record, handed on with its text. If the records start at 31
            // and the first line is 50 bytes long, the next one starts at 31 + 50 = 81.
            lineStart = chunkStart + std::int64_t(pos);
        }
        chunkStart += std::int64_t(read);
    }
    if (!pending.empty() && !skippingLongLine)
        ReadLine(pending.data(), pending.size(), lineStart);
    pending.clear();
    // The buffer lives as long as its thread, so the space taken by one very long line is given
    // back.
    if (pending.capacity() > kArticleListChunk)
        pending.shrink_to_fit();
}

void CArticleObjectList::ReadLine(const char* line, std::size_t length, std::int64_t position)
{
    if (length == 0 || (length == 1 && line[0] == '\n'))
        return;
    // A dropped record's object serves the next line, so that a file full
    // of deleted or damaged records costs no allocation per line.
    CArticleObject* article = fSpare != nullptr ? fSpare : NewArticle();
    // Cleared before the read so that the article has one owner: if the read fails with another
    // error it is freed below, and DropSpare must not free it again.
    fSpare = nullptr;
    try {
        // False means the record is dropped and counts as dead; kCorruptErr counts it as damaged
        // too. Either way the object is kept for the next line, while another error ends the whole
        // read.
        if (article->ReadFromBuffer(std::string(line, length).c_str(), position)) {
            InternalAdd(article);
            return;
        }
        fSpare = article;
        ++fDeadCount;
    } catch (OSErr code) {
        if (code != kCorruptErr) {
            DeallocateArticle(article);
            throw;
        }
        fSpare = article;
        ++fDeadCount;
        RecordCorrupt();
    }
}

void CArticleObjectList::RecordCorrupt()
{
    ++fCorruptCount;
    // One record past the limit ends the read. The count and the flag are reset first, so that
    // they do not call for a compaction from a list read only in part.
    if (fCorruptCount > kArticleMaxCorrupt) {
        fCorruptCount = 0;
        fStringsChanged = false;
        LogFailure(kCorruptErr, "Reading stored articles failed: too many damaged records");
        throw OSErr(kCorruptErr);
    }
    // Makes the next commit that goes ahead compact the file, which leaves the damaged lines out.
    fStringsChanged = true;
}

void CArticleObjectList::CloseFile(bool commit)
{
    std::lock_guard lock(fCommitMutex);
    if (commit && fFile != nullptr)
        CommitChanges(false, false);
    if (fFile != nullptr) {
        std::fflush(fFile);
        if (!platform::PutOffSyncInBatch(fPath))
            ::fsync(::fileno(fFile));
        std::fclose(fFile);
        fFile = nullptr;
    }
}

void CArticleObjectList::FlushFile()
{
    if (fFile == nullptr)
        return;
    std::fflush(fFile);
    // A data file made with a new set reaches the disk with the set's
    // other files.
    if (!platform::PutOffSyncInBatch(fPath))
        ::fsync(::fileno(fFile));
    fWritesSinceFlush = 0;
}

void CArticleObjectList::CheckFileLength()
{
    if (fFile == nullptr)
        return;
    const long position = std::ftell(fFile);
    std::fseek(fFile, 0, SEEK_END);
    fFileLength = std::ftell(fFile);
    std::fseek(fFile, position, SEEK_SET);
}

// ---- adding -----------------------------------------------------------------------------

void CArticleObjectList::BeginAddingArticles()
{
    std::lock_guard lock(fAddCompactMutex);
    if (fAdding)
        return;
    if (fFile == nullptr)
        throw OSErr(kNilPointerErr);
    std::fseek(fFile, 0, SEEK_END);
    fAdding = true;
}

void CArticleObjectList::AddArticle(CArticleObject* article)
{
    if (article == nullptr)
        return;
    std::lock_guard lock(fCommitMutex);
    // The article joins the list before the file is touched. If the write then throws, the list
    // already owns it, which CreateArticleObject checks before freeing.
    InternalAdd(article);
    // A new article gets the next ID. One that brings its own lifts fLastID to at least that
    // value, so that later IDs do not repeat it.
    if (article->GetID() == 0)
        article->SetID(NextID());
    else
        ArticlesIDRead(article->GetID());
    if (fFile == nullptr)
        throw OSErr(kNilPointerErr);
    std::fseek(fFile, 0, SEEK_END);
    article->WriteToFile(fFile);
}

void CArticleObjectList::EndAddingArticles()
{
    if (!fAdding)
        return;
    fAdding = false;
    // During archiving the commit is left to EndArchivingArticles, which makes one for the whole
    // run.
    if (!fArchiving) {
        CommitChanges(true, false);
        CheckFileLength();
    }
}

void CArticleObjectList::BeginArchivingArticles()
{
    std::lock_guard lock(fCommitMutex);
    if (fArchiving)
        return;
    if (fFile != nullptr)
        std::fseek(fFile, 0, SEEK_END);
    fArchiving = true;
}

void CArticleObjectList::EndArchivingArticles()
{
    std::lock_guard lock(fCommitMutex);
    fArchiving = false;
    // A loaded list commits what was archived into it. One that was opened only for appending
    // never read its older records, so its file is simply closed.
    if (fOpenCount.load() > 0) {
        CommitChanges(true, false);
        CheckFileLength();
        if (fAdding && fFile != nullptr)
            std::fseek(fFile, 0, SEEK_END);
    } else if (fFile != nullptr) {
        CloseFile(false);
    }
}

CArticleObject* CArticleObjectList::CreateArticleObject(CArticleHeader* header)
{
    if (fFile == nullptr)
        return nullptr;
    CArticleObject* article = NewArticle();
    try {
        BeginAddingArticles();
        // Date and state are set before AddArticle so that the first record written already has
        // them to draw on.
        if (header != nullptr) {
            article->SetDate(header->GetDate());
            article->fState = header->GetState();
        }
        AddArticle(article);
    } catch (...) {
        // An article that reached the array belongs to the list and must stay; only one that did
        // not is freed here.
        if (GetArticleIndex(article) == 0)
            DeallocateArticle(article);
        EndAddingArticles();
        throw;
    }
    EndAddingArticles();
    if (header != nullptr) {
        // Header and article are linked only after the record is written and committed, so a
        // failure does not leave the header pointing to a freed article.
        article->SetHeader(header);
        header->SetStoredArticle(article);
    }
    return article;
}

HeaderStoredArticle* CArticleObjectList::CreateArticle(CArticleHeader* header)
{
    return CreateArticleObject(header);
}

bool CArticleObjectList::HoldArticle(const HeaderStoredArticle* article, HeldObjects::Hold& hold)
{
    // A deletion takes the article out of the array before it leaves its
    // memory to the holds, so one found here under the array lock is held
    // in time.  The hold held before goes after the lock is released.
    HeldObjects::Hold taken;
    {
        std::lock_guard lock(fArrayMutex);
        // The given pointer is only compared, not followed, as the article it names may be gone
        // already.
        for (CArticleObject* listed : fArticles)
            if (static_cast<const HeaderStoredArticle*>(listed) == article) {
                taken.reset(listed);
                break;
            }
    }
    if (!taken.get())
        return false;
    hold = std::move(taken);
    return true;
}

void CArticleObjectList::InternalAdd(CArticleObject* article)
{
    std::lock_guard lock(fArrayMutex);
    fArticles.push_back(article);
}

std::int32_t CArticleObjectList::NextID()
{
    return ++fLastID;
}

void CArticleObjectList::ArticlesIDRead(std::int32_t id)
{
    std::int32_t last = fLastID.load();
    // Raises fLastID without a lock. With last 10 and id 15 the exchange is tried; if another
    // thread has put 20 there meanwhile, it fails, last becomes 20 and the loop ends with the
    // higher value kept.
    while (id > last && !fLastID.compare_exchange_weak(last, id)) {
    }
}

// ---- removing ----------------------------------------------------------------------------

bool CArticleObjectList::InternalRemove(std::int32_t index, CArticleObject* article, bool writeNow)
{
    {
        std::lock_guard lock(fArrayMutex);
        // The index counts from 1 and must still name this article; if the list has shifted in the
        // meantime, the removal fails and no neighbour is taken out.
        if (index < 1 || std::size_t(index) > fArticles.size() || fArticles[std::size_t(index - 1)] != article)
            return false;
        fArticles.erase(fArticles.begin() + (index - 1));
    }
    article->fState = kStateDeleted;
    article->fDirty = true;
    // Without an offset the article has no record in the file, so there is nothing to mark as
    // deleted there.
    if (writeNow && fFile != nullptr && article->fRecordOffset > 0) {
        article->CommitChanges(fFile);
        // Writing the record moved the file position; an adding or archiving run goes on appending
        // at the end.
        if (fAdding || fArchiving)
            std::fseek(fFile, 0, SEEK_END);
        CountWrite();
    }
    return true;
}

void CArticleObjectList::DeleteArticle(std::int32_t index, bool writeNow)
{
    std::lock_guard lock(fCommitMutex);
    CArticleObject* article = GetArticle(index);
    if (article == nullptr)
        return;
    article->CleanUp(true);
    OSErr failure = kNoErr;
    try {
        InternalRemove(index, article, writeNow);
    } catch (OSErr code) {
        // The record stays live in the file: the next compaction drops it.
        failure = code;
        fStringsChanged = true;
    }
    // A download task may still hold the article (its body was coming in
    // when it was deleted): its memory goes back when the task lets go.
    HeldObjects::ReleaseWhenLetGo(article, [this, article] { DeallocateArticle(article); });
    ++fDeadCount;
    if (failure != kNoErr)
        throw failure;
}

void CArticleObjectList::RemoveArticle(HeaderStoredArticle* stored)
{
    auto* article = dynamic_cast<CArticleObject*>(stored);
    if (article == nullptr || article->GetList() != this)
        return;
    // Held from the search to the deletion, so that another deletion cannot shift the index in
    // between.
    std::lock_guard lock(fCommitMutex);
    if (const std::int32_t index = GetArticleIndex(article); index != 0)
        DeleteArticle(index, true);
}

void CArticleObjectList::CountWrite()
{
    if (++fWritesSinceFlush > 100)
        FlushFile();
}

void CArticleObjectList::PurgeArticles()
{
    std::lock_guard lock(fOpenCountMutex);
    StopCommitTimer();
    if (fFile != nullptr) {
        try {
            if (fStringsChanged.load() || fDeadCount.load() >= kArticleCompactDead) {
                // Forced, because DecrementOpenCount has already brought the open count to 0, and
                // an unforced compaction of a file in the current version would be turned down.
                CompactFile(true);
            } else {
                CommitChanges(true, true);
                StopCommitTimer();
            }
        } catch (OSErr code) {
            // Unloading goes on; what was not written stays as the last
            // commit left it, and the user is told.
            LogFailure(code, "Saving stored articles failed");
        } catch (...) {
            LogFailure(kWriteErr, "Saving stored articles failed");
        }
    }
    DropArticles(false);
    fStringsChanged = false;
    fDeadCount = 0;
    fDirtyCount = 0;
}

void CArticleObjectList::ClearFile()
{
    // Open count before commit, the same order as in opening; the other way round two threads
    // could block each other.
    std::lock_guard openLock(fOpenCountMutex);
    std::lock_guard lock(fCommitMutex);
    StopCommitTimer();
    DropArticles(true);
    fLastID = 0;
    fStringsChanged = false;
    fDeadCount = 0;
    fDirtyCount = 0;
    const bool wasLoaded = fOpenCount.load() > 0;
    if (fFile != nullptr) {
        // Closed before the swap, since the handle would go on writing to the old file after the
        // rename.
        std::fclose(fFile);
        fFile = nullptr;
    }
    if (fPath.empty())
        return;
    // The empty list is written as a new file renamed over the old one, so
    // that a failure at any step leaves a readable list.
    char header[ArticleObjectFile::kHeaderMax];
    const int length = ArticleObjectFile::Header(header, GetCurrentVersion(), 0u, 0u, fListType);
    if (const int error = platform::WriteFileAtomically(fPath, std::string_view(header, std::size_t(length)));
        error != 0)
        throw CodeOf(error, kWriteErr);
    if (wasLoaded) {
        OpenFile();
        ReadFile();
    }
}

void CArticleObjectList::CloseAndDrop()
{
    // Gives up the loaded articles without a commit: unlike in PurgeArticles, changes still
    // waiting in memory are lost.
    std::lock_guard openLock(fOpenCountMutex);
    StopCommitTimer();
    DropArticles(false);
    fOpenCount = 0;
    CloseFile(false);
}

// ---- committing ---------------------------------------------------------------------------

void CArticleObjectList::CommitChanges(bool force, bool allowCompaction)
{
    std::lock_guard lock(fCommitMutex);
    // fCommitMutex lets the same thread in again, so this flag stops a commit started from within
    // a commit.
    if (fCommitting)
        return;
    fCommitting = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{fCommitting};
    if (!force && fDirtyCount.load() < kArticleCommitThreshold)
        return;
    if (fFile == nullptr)
        return;
    bool compacted = false;
    // Changed strings ask for a full rewrite in any case. A large number of dirty articles leads
    // to one only if the caller allows it and no adding or archiving run is under way.
    if (fStringsChanged.load() ||
        (allowCompaction && !fAdding && !fArchiving && fDirtyCount.load() > kArticleCompactDirty))
        compacted = CompactLocked(false);
    // A compaction has already written everything; one that was turned down or failed leaves the
    // changes to be written in place.
    if (!compacted)
        CommitInPlace();
    if (UsesCommitTimer(fListType) && fOpenCount.load() > 0)
        StartCommitTimer();
}

void CArticleObjectList::CommitInPlace()
{
    WriteFileHeader(fFile, GetCount());
    std::vector<CArticleObject*> dirty;
    {
        std::lock_guard lock(fArrayMutex);
        for (CArticleObject* article : fArticles)
            if (article->IsDirty())
                dirty.push_back(article);
    }
    for (CArticleObject* article : dirty) {
        article->CommitChanges(fFile);
        // Cleared after the write, so an article whose write throws stays dirty for the next
        // commit.
        article->fDirty = false;
        CountWrite();
    }
    if (fAdding || fArchiving)
        std::fseek(fFile, 0, SEEK_END);
    FlushFile();
    fDirtyCount = 0;
}

bool CArticleObjectList::CompactFile(bool forced)
{
    std::lock_guard lock(fCommitMutex);
    const bool done = CompactLocked(forced);
    if (!done && fFile != nullptr && !fCommitting) {
        try {
            CommitChanges(false, false);
        } catch (...) {
        }
    }
    return done;
}

bool CArticleObjectList::CompactLocked(bool forced)
{
    // The callers hold fCommitMutex already. Holding this one as well keeps BeginAddingArticles
    // waiting until the file has been swapped.
    std::unique_lock lock(fAddCompactMutex);
    if (fCompacting)
        return false;
    if (fFile == nullptr || fPath.empty())
        return false;
    if (!forced && fOpenCount.load() <= 0 && fFileVersion == GetCurrentVersion())
        return false;
    fCompacting = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{fCompacting};

    // A list that dropped damaged records keeps a copy of the file as read.
    if (fCorruptCount > 0) {
        fs::path copy;
        listfile::CopyBeside(fPath, ".damaged", copy);
        char text[128];
        std::snprintf(text, sizeof text, "Dropped %d damaged records of the stored articles", fCorruptCount);
        LogFailure(kCorruptErr, text);
        fCorruptCount = 0;
    }

    fs::path temporary;
    std::FILE* file = nullptr;
    OSErr failure = kNoErr;
    std::vector<CArticleObject*> articles;
    {
        std::lock_guard arrayLock(fArrayMutex);
        articles = fArticles;
    }
    // Writing a record clears its dirty flag; a failed compaction gives the
    // flags back so that the in-place commit still writes the changes.
    std::vector<bool> wasDirty;
    wasDirty.reserve(articles.size());
    for (CArticleObject* article : articles)
        wasDirty.push_back(article->fDirty);
    try {
        // The temporary file is made in the list's own folder, since a rename works only within
        // one file system.
        const int fd = listfile::CreateUniqueFile(fPath.parent_path(), kArticleTempSaveName, temporary);
        file = ::fdopen(fd, "w+b");
        if (file == nullptr) {
            ::close(fd);
            throw CodeOf(errno, kOpenErr);
        }
        WriteFileHeader(file, std::int32_t(articles.size()));
        std::fseek(file, 0, SEEK_END);
        for (CArticleObject* article : articles)
            article->WriteFullToFile(file);
        // The new file must be on disk before it takes the old one's name, or a crash could leave
        // the name on an incomplete file.
        if (std::fflush(file) != 0 || ::fsync(::fileno(file)) != 0)
            throw CodeOf(errno, kWriteErr);
        std::fclose(file);
        file = nullptr;
        if (auto hook = fBeforeSwapHook.load())
            hook(temporary);
    } catch (OSErr code) {
        failure = code;
    } catch (...) {
        failure = kWriteErr;
    }
    if (failure != kNoErr) {
        if (file != nullptr)
            std::fclose(file);
        if (!temporary.empty()) {
            std::error_code ec;
            fs::remove(temporary, ec);
        }
        for (std::size_t i = 0; i < articles.size(); ++i) {
            // The new offsets belong to the file just removed; the articles go on using their
            // places in the old one.
            articles[i]->fNewRecordOffset = 0;
            articles[i]->fDirty = wasDirty[i];
        }
        LogFailure(failure, "Compacting database failed");
        // Cleared so that the next commits write in place and do not run into the same failure
        // each time.
        fStringsChanged = false;
        return false;
    }

    // The old file is flushed and closed; the new one takes its name.
    std::fflush(fFile);
    std::fclose(fFile);
    fFile = nullptr;
    const OSErr replaced = listfile::ReplaceDurably(temporary, fPath);
    if (replaced != kNoErr) {
        std::error_code ec;
        fs::remove(temporary, ec);
        for (std::size_t i = 0; i < articles.size(); ++i) {
            articles[i]->fNewRecordOffset = 0;
            articles[i]->fDirty = wasDirty[i];
        }
        // The swap failed, so the list goes back to the file under its old name. If that cannot be
        // opened either, the list is left without a file and the caller gets the exception.
        fFile = std::fopen(fPath.c_str(), "r+b");
        if (fFile == nullptr) {
            const OSErr code = CodeOf(errno, kOpenErr);
            LogFailure(code, "Compacting database failed");
            throw code;
        }
        LogFailure(replaced, "Compacting database failed");
        fStringsChanged = false;
        return false;
    }
    // Only now do the records lie at the new offsets under this name. Switching earlier would send
    // in-place writes to wrong places in the old file if the swap failed.
    for (CArticleObject* article : articles)
        article->UpdateFileOffset();
    fFile = std::fopen(fPath.c_str(), "r+b");
    if (fFile == nullptr)
        throw CodeOf(errno, kOpenErr);
    FlushFile();
    CheckFileLength();
    fStringsChanged = false;
    fDeadCount = 0;
    fDirtyCount = 0;
    if (fAdding || fArchiving)
        std::fseek(fFile, 0, SEEK_END);
    return true;
}

void CArticleObjectList::StartCommitTimer()
{
    if (fCommitTimer.load() != 0)
        return;
    const std::uint64_t id = platform::MainLoopTimers::Shared().Schedule(
        std::chrono::seconds(kArticleCommitTimerSeconds), [this]() { CommitTimerFired(fCommitTimer.load()); });
    if (id == 0)
        throw OSErr(kNilPointerErr);
    // Another thread may have set a timer since the first test. The one that finds the field taken
    // cancels its own, so that one timer remains.
    std::uint64_t none = 0;
    if (!fCommitTimer.compare_exchange_strong(none, id))
        platform::MainLoopTimers::Shared().Cancel(id);
}

void CArticleObjectList::StopCommitTimer()
{
    const std::uint64_t id = fCommitTimer.exchange(0);
    if (id != 0)
        platform::MainLoopTimers::Shared().Cancel(id);
}

void CArticleObjectList::CommitTimerFired(std::uint64_t id)
{
    std::uint64_t expected = id;
    // A timer that was stopped finds 0 here and does nothing. The field is cleared before the
    // commit, so that CommitChanges can start the next timer.
    if (id == 0 || !fCommitTimer.compare_exchange_strong(expected, 0))
        return;
    try {
        CommitChanges(true, true);
    } catch (...) {
        // The next commit tries again.
    }
}

// ---- finding ---------------------------------------------------------------------------------

std::int32_t CArticleObjectList::GetCount() const
{
    std::lock_guard lock(fArrayMutex);
    return std::int32_t(fArticles.size());
}

CArticleObject* CArticleObjectList::GetArticle(std::int32_t index) const
{
    std::lock_guard lock(fArrayMutex);
    if (index < 1 || std::size_t(index) > fArticles.size())
        return nullptr;
    return fArticles[std::size_t(index - 1)];
}

CArticleObject* CArticleObjectList::GetArticleByID(std::int32_t id) const
{
    // 0 stands for an article that has no ID yet, as AddArticle treats it, so it must not match
    // one.
    if (id == 0)
        return nullptr;
    std::lock_guard lock(fArrayMutex);
    for (CArticleObject* article : fArticles)
        if (article->GetID() == id)
            return article;
    return nullptr;
}

std::int32_t CArticleObjectList::GetArticleIndex(const CArticleObject* article) const
{
    std::lock_guard lock(fArrayMutex);
    for (std::size_t i = 0; i < fArticles.size(); ++i)
        if (fArticles[i] == article)
            return std::int32_t(i + 1);
    return 0;
}

std::int32_t CArticleObjectList::FastGetArticleIndex(const CArticleObject* article, std::int32_t start) const
{
    std::lock_guard lock(fArrayMutex);
    // start counts from 1 like the result: 5 begins at array place 4, and values below 1 begin at
    // the front. Articles before start are not searched, so a return of 0 only means that it was
    // not found from there on.
    for (std::size_t i = std::size_t(std::max(start, 1) - 1); i < fArticles.size(); ++i)
        if (fArticles[i] == article)
            return std::int32_t(i + 1);
    return 0;
}

std::int32_t CArticleObjectList::GetIndexOf(const CArticleObject* article) const
{
    return article == nullptr ? 0 : GetArticleIndex(article);
}

std::int32_t CArticleObjectList::FetchInsertIndexOf(const CArticleObject*, bool) const
{
    return IndexLast;
}

CArticleObject* CArticleObjectList::GetFirstDownloadedArticle() const
{
    std::lock_guard lock(fArrayMutex);
    for (CArticleObject* article : fArticles)
        if (article->GetFileCount() > 0)
            return article;
    return nullptr;
}

void CArticleObjectList::UpdateArticlesForPathChange(const char* oldText, const char* newText)
{
    std::vector<CArticleObject*> articles;
    {
        std::lock_guard lock(fArrayMutex);
        // A copy of the array is walked, so the updates run without the array lock held.
        articles = fArticles;
    }
    for (CArticleObject* article : articles)
        article->UpdateFileURLForPathChange(oldText, newText);
}

void CArticleObjectList::HeadersClosed()
{
    std::lock_guard lock(fArrayMutex);
    // Cuts the links to the headers, so that no listed article follows a pointer to one that has
    // gone.
    for (CArticleObject* article : fArticles)
        article->SetHeader(nullptr);
}

std::optional<URL> CArticleObjectList::TextURLFor(HeaderStoredArticle* stored)
{
    auto* article = dynamic_cast<CArticleObject*>(stored);
    if (article == nullptr)
        return std::nullopt;
    std::optional<fs::path> path = article->ClaimTextPath();
    if (!path)
        return std::nullopt;
    return URL::FileURLWithPath(*path);
}

}  // namespace varn
