// The list file of a CVarnObjectList: four header lines, then one record per
// object.  Reading happens once, on the first open; afterwards the only
// change written in place is a deletion (the record's state character);
// everything else reaches the file when it is rewritten whole (compaction).
//
// Compaction writes the new file beside the list file, flushes it to disk,
// renames it over the list file and flushes the folder, so that a crash at
// any moment leaves either the old or the new file complete.

#include "foundation/FileReaders.h"
#include "foundation/LocalizedFormat.h"
#include "foundation/LocalizedStrings.h"
#include "platform/SyncBatch.h"
#include "store/CVarnObjectList.h"
#include "store/DebugLog.h"
#include "store/ErrorLog.h"
#include "store/ListFileSupport.h"
#include "store/RecordFields.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <stdio_ext.h>
#include <sys/types.h>
#include <unistd.h>

namespace varn {

namespace {

// Cuts line into TAB-separated fields; false unless there are exactly
// count of them.
bool SplitFields(char* line, char** fields, int count)
{
    int found = 0;
    char* pos = line;
    for (;;) {
        if (found == count)
            return false;
        fields[found++] = pos;
        char* tab = std::strchr(pos, '\t');
        if (tab == nullptr)
            break;
        *tab = 0;
        pos = tab + 1;
    }
    return found == count;
}

std::int64_t ParseDecimal(const char* text)
{
    if (text == nullptr || *text == 0)
        throw OSErr(kCorruptErr);
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text, &end, 10);
    if (errno != 0 || *end != 0)
        throw OSErr(kCorruptErr);
    return value;
}

std::int32_t NonNegative32(const char* text)
{
    const std::int32_t value = std::int32_t(std::uint32_t(hexstring(text)));
    if (value < 0)
        throw OSErr(kCorruptErr);
    return value;
}

}  // namespace

// ---------------------------------------------------------------------------
// Opening, creating, closing

void CVarnObjectList::CreateFile()
{
    if (fURL.empty())
        return;
    const int fd = ::open(fURL.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        throw listfile::ErrnoToOSErr(errno, kOpenErr);
    ::close(fd);
    listfile::SyncFolder(fURL.parent_path());
    InitFile();
}

void CVarnObjectList::InitFile()
{
    if (fURL.empty())
        return;
    // Opening an empty file writes its header.
    OpenFile();
}

void CVarnObjectList::WriteNewFileHeader()
{
    fFileVersion = GetCurrentVersion();
    fHeaderLength = 0;
    const OSErr err = WriteHeader(nullptr);
    if (err != kNoErr)
        throw err;
    fHeaderLength = std::int64_t(FormatHeader(fFileVersion).size());
    WriteCustomHeader(fFile);
    FlushFile();
    CheckFileLength();
}

void CVarnObjectList::OpenFile()
{
    if (fFile != nullptr || fURL.empty())
        return;
    std::FILE* file = std::fopen(fURL.c_str(), "r+e");
    if (file == nullptr) {
        if (errno != ENOENT)
            throw listfile::ErrnoToOSErr(errno, kOpenErr);
        try {
            CreateFile();
        } catch (...) {
            CloseFile();
            ::unlink(fURL.c_str());
            throw;
        }
        if (fFile == nullptr)
            throw OSErr(kOpenErr);
        return;
    }
    fFile = file;
    fseeko(fFile, 0, SEEK_SET);
    CheckFileLength();
    // An empty file (new, or left so by a crash while it was being made)
    // starts with a fresh header.
    if (fFileLength == 0) {
        try {
            WriteNewFileHeader();
        } catch (...) {
            CloseFile();
            throw;
        }
    }
}

void CVarnObjectList::CloseFile()
{
    if (fFile == nullptr)
        return;
    std::fflush(fFile);
    ::fsync(fileno(fFile));
    std::fclose(fFile);
    fFile = nullptr;
    fAdding = false;
}

void CVarnObjectList::FlushFile()
{
    fStateWritesSinceFlush = 0;
    if (fFile == nullptr)
        return;
    if (std::fflush(fFile) != 0)
        throw listfile::ErrnoToOSErr(errno, kWriteErr);
    if (::fsync(fileno(fFile)) != 0)
        throw listfile::ErrnoToOSErr(errno, kWriteErr);
}

void CVarnObjectList::CheckFileLength()
{
    if (fFile == nullptr)
        return;
    const off_t position = ftello(fFile);
    if (fseeko(fFile, 0, SEEK_END) == 0) {
        const off_t end = ftello(fFile);
        if (end >= 0)
            fFileLength = std::uint64_t(end);
    }
    if (position >= 0)
        fseeko(fFile, position, SEEK_SET);
}

// ---------------------------------------------------------------------------
// Header

std::string CVarnObjectList::FormatHeader(std::int32_t version) const
{
    char buffer[160];
    int length = std::snprintf(buffer, sizeof buffer, "%d\n", int(version));
    length += std::snprintf(buffer + length, sizeof buffer - std::size_t(length), kVarnInfoLineFormat,
                            unsigned(GetCount()), unsigned(fLastID));
    length += std::snprintf(buffer + length, sizeof buffer - std::size_t(length), kVarnDefaultLineFormat,
                            unsigned(fDefaultObjectID), unsigned(fReservedHeaderValue));
    length += std::snprintf(buffer + length, sizeof buffer - std::size_t(length), kVarnTypeLineFormat,
                            int(fReservedWord1), unsigned(fReservedWord2), (unsigned long long)fReservedWord3);
    return std::string(buffer, std::size_t(length));
}

OSErr CVarnObjectList::WriteHeader(std::FILE* stream)
{
    std::FILE* out = stream != nullptr ? stream : fFile;
    if (out == nullptr)
        throw OSErr(kNilPointerErr);
    if (fseeko(out, 0, SEEK_SET) != 0)
        return listfile::ErrnoToOSErr(errno, kIOErr);
    // The list's own file keeps the version it was written in; a new copy
    // is written in the current version.
    const std::string header = FormatHeader(out == fFile ? fFileVersion : GetCurrentVersion());
    if (std::fwrite(header.data(), 1, header.size(), out) != header.size())
        throw OSErr(kWriteErr);
    return kNoErr;
}

void CVarnObjectList::ReadHeader()
{
    if (fFile == nullptr)
        throw OSErr(kNilPointerErr);
    if (fseeko(fFile, 0, SEEK_SET) != 0)
        throw OSErr(kCorruptErr);
    char line[256];
    auto nextLine = [&]() {
        if (std::fgets(line, sizeof line, fFile) == nullptr)
            throw OSErr(kCorruptErr);
        std::size_t length = std::strlen(line);
        if (length == 0 || line[length - 1] != '\n')
            throw OSErr(kCorruptErr);
        line[--length] = 0;
        if (length > 0 && line[length - 1] == '\r')
            line[--length] = 0;
    };
    char* fields[3];

    nextLine();
    const std::int64_t version = ParseDecimal(line);
    if (version < INT32_MIN || version > INT32_MAX)
        throw OSErr(kCorruptErr);

    nextLine();
    if (!SplitFields(line, fields, 2))
        throw OSErr(kCorruptErr);
    const std::int32_t count = NonNegative32(fields[0]);
    const std::int32_t lastID = NonNegative32(fields[1]);

    nextLine();
    if (!SplitFields(line, fields, 2))
        throw OSErr(kCorruptErr);
    const std::int32_t defaultID = NonNegative32(fields[0]);
    const std::int32_t reserved = NonNegative32(fields[1]);

    nextLine();
    if (!SplitFields(line, fields, 3))
        throw OSErr(kCorruptErr);
    const std::int64_t word1 = ParseDecimal(fields[0]);
    const std::int64_t word2 = hexstring(fields[1]);
    const std::int64_t word3 = hexstring_64(fields[2]);

    fFileVersion = std::int32_t(version);
    fLastID = lastID;
    fDefaultObjectID = defaultID;
    fReservedHeaderValue = std::uint32_t(reserved);
    fReservedWord1 = std::uint16_t(word1);
    fReservedWord2 = std::uint32_t(word2);
    fReservedWord3 = std::uint64_t(word3);
    const off_t end = ftello(fFile);
    fHeaderLength = end > 0 ? std::int64_t(end) : 0;
    // The count only sizes the array; a damaged count must not make it huge.
    AdjustAllocation(std::uint32_t(std::min<std::int32_t>(count, 65536)));
}

void CVarnObjectList::UpdateHeader()
{
    if (fFile == nullptr)
        return;
    try {
        // Every field has a fixed width, so the header is rewritten in place
        // without moving a record, unless the header in the file has another
        // length (written by something else); then only a rewrite of the
        // whole file can change it.
        if (std::int64_t(FormatHeader(fFileVersion).size()) != fHeaderLength) {
            fCompactionRequested = true;
        } else {
            SaveDamagedFileIfNeeded();
            if (WriteHeader(nullptr) == kNoErr) {
                WriteCustomHeader(fFile);
                FlushFile();
            }
        }
    } catch (...) {
        LogCurrentException("Writing the header of a data file failed", fURL.filename().string());
    }
    CheckFileLength();
}

// ---------------------------------------------------------------------------
// Reading

void CVarnObjectList::ReadFile()
{
    if (fFile == nullptr)
        return;
    ReadHeader();
    ReadCustomHeader();
    if (fReadWholeFile) {
        const off_t start = ftello(fFile);
        CheckFileLength();
        const std::size_t size = start >= 0 && std::uint64_t(start) < fFileLength
                                     ? std::size_t(fFileLength - std::uint64_t(start))
                                     : 0;
        std::unique_ptr<char[]> buffer(new char[size + 1]);
        const std::size_t got = std::fread(buffer.get(), 1, size, fFile);
        if (std::ferror(fFile))
            throw listfile::ErrnoToOSErr(errno, kIOErr);
        buffer[got] = 0;
        ReadChunk(buffer.get(), got, std::int64_t(start));
    } else {
        std::unique_ptr<char[]> buffer(new char[kObjectChunkSize]);
        for (;;) {
            const off_t position = ftello(fFile);
            const std::int64_t got = ReadChunkFromFile(buffer.get(), kObjectChunkSize, fFile);
            if (got <= 0)
                break;
            ReadChunk(buffer.get(), std::size_t(got), std::int64_t(position));
        }
        // A read error ends the chunks like the end of the file would: the
        // records after it must not be taken for missing.
        if (std::ferror(fFile))
            throw listfile::ErrnoToOSErr(errno, kIOErr);
    }
    CheckFileLength();
    VerifyLastID();
    if (fFileVersion != GetCurrentVersion()) {
        // Converted objects are written in the current format; the version
        // changes with the rewritten file.
        ConvertFromVersion(fFileVersion);
        CompactFile();
    }
}

void CVarnObjectList::ReadChunk(char* chunk, std::size_t length, std::int64_t position)
{
    ReadLineChunk(chunk, length, position);
}

void CVarnObjectList::ReadLineChunk(char* chunk, std::size_t length, std::int64_t position)
{
    char* const line = ObjectLineBuffer();
    const char* pos = chunk;
    const char* end = chunk + length;
    while (pos < end) {
        const std::int64_t lineOffset = position + (pos - chunk);
        GetLine(pos, end, line, kObjectLineBufferSize);
        if (!ReadRecordFromLineBuffer(lineOffset))
            return;
    }
}

bool CVarnObjectList::ReadRecordFromLineBuffer(std::int64_t lineOffset)
{
    CVarnObject* object = NewObject();
    if (object == nullptr)
        return false;
    bool live = false;
    try {
        std::int64_t next = 0;
        live = object->Read(ObjectLineBuffer(), lineOffset, next);
    } catch (OSErr err) {
        ReleaseObject(object);
        if (err != kCorruptErr)
            throw;
        ++fDeletedCount;
        FileIsCorrupt();
        return true;
    } catch (...) {
        ReleaseObject(object);
        throw;
    }
    AdoptReadObject(object, live);
    return true;
}

void CVarnObjectList::AdoptReadObject(CVarnObject* object, bool live)
{
    // Deleted records count too: their IDs must not be handed out again,
    // or a reference to a deleted object would come to name a new one.
    if (object->GetID() > fHighestIDRead)
        fHighestIDRead = object->GetID();
    if (!live) {
        ReleaseObject(object);
        ++fDeletedCount;
        return;
    }
    try {
        InternalAdd(object);
    } catch (...) {
        ReleaseObject(object);
        throw;
    }
}

void CVarnObjectList::FileIsCorrupt()
{
    ++fDamagedRecords;
    if (fDamagedRecords > kMaxDamagedRecords) {
        fDamagedRecords = 0;
        fCompactionRequested = false;
        throw OSErr(kCorruptErr);
    }
    fCompactionRequested = true;
}

void CVarnObjectList::VerifyLastID()
{
    std::int32_t highest = fHighestIDRead;
    for (ArrayIndexT i = 1; i <= GetCount(); ++i)
        highest = std::max(highest, (*this)[i]->GetID());
    if (highest > fLastID) {
        fLastID = highest;
        // A file that is about to be converted gets its header with the
        // rewrite.
        if (fFileVersion == GetCurrentVersion())
            UpdateHeader();
    }
}

void CVarnObjectList::ReadObject(CVarnObject* object)
{
    if (object == nullptr || fReadWholeFile || object->GetFileOffset() == 0)
        return;
    SWriteLock rw(*fRWMutex);
    if (fFile == nullptr)
        return;
    const off_t saved = ftello(fFile);
    struct Restore {
        std::FILE* file;
        off_t position;
        ~Restore()
        {
            if (position >= 0)
                fseeko(file, position, SEEK_SET);
        }
    } restore{fFile, saved};
    if (fseeko(fFile, off_t(object->GetFileOffset()), SEEK_SET) != 0)
        return;
    std::unique_ptr<char[]> buffer(new char[kObjectChunkSize]);
    const std::int64_t got = ReadChunkFromFile(buffer.get(), kObjectChunkSize, fFile);
    if (got <= 0)
        return;
    char* const line = ObjectLineBuffer();
    const char* pos = buffer.get();
    GetLine(pos, buffer.get() + got, line, kObjectLineBufferSize);
    std::int64_t next = 0;
    object->Read(line, object->GetFileOffset(), next);
}

// ---------------------------------------------------------------------------
// Appending

void CVarnObjectList::AddObject(CVarnObject* object)
{
    if (object == nullptr)
        return;
    // A record never names files that are not on the disk yet: files made
    // in this thread's sync batch are flushed before the record is written.
    if (platform::SyncBatch* batch = platform::SyncBatch::Current())
        if (const int error = batch->Flush(); error != 0)
            throw listfile::ErrnoToOSErr(error, kWriteErr);
    SWriteLock rw(*fRWMutex);
    if (fFile == nullptr)
        throw OSErr(kNilPointerErr);
    SaveDamagedFileIfNeeded();
    fKeepSorted = false;
    InternalAdd(object);
    if (object->GetID() == 0)
        object->SetID(GetNewID());

    if (fReadFailure != kNoErr) {
        // The file still holds what could not be read: a record appended
        // to it would be read back with the damage, or not at all.  The
        // first write after a failed read rewrites the file whole (its
        // original was kept as a damaged copy just above); should that
        // fail, the new object waits for the next rewrite.
        object->SetDirty();
        CompactFile();
        return;
    }

    off_t end = -1;
    try {
        if (fseeko(fFile, 0, SEEK_END) != 0 || (end = ftello(fFile)) < 0)
            throw listfile::ErrnoToOSErr(errno, kWriteErr);
        object->Write(fFile);
        if (std::fflush(fFile) != 0)
            throw listfile::ErrnoToOSErr(errno, kWriteErr);
    } catch (...) {
        // A partial record would run into the next one appended: the file
        // is cut back to where it ended, and the object leaves the list.
        if (end >= 0) {
            __fpurge(fFile);
            std::clearerr(fFile);
            if (::ftruncate(fileno(fFile), end) != 0)
                fCompactionRequested = true;
            fseeko(fFile, end, SEEK_SET);
        }
        const ArrayIndexT index = GetObjectIndex(object);
        if (index != 0)
            RemoveItemsAt(1, index);
        object->fFileOffset = 0;
        object->fPendingOffset = 0;
        throw;
    }
}

void CVarnObjectList::BeginAddingObjects()
{
    SWriteLock rw(*fRWMutex);
    fKeepSorted = false;
    if (fAdding)
        return;
    if (fFile == nullptr)
        throw OSErr(kNilPointerErr);
    fseeko(fFile, 0, SEEK_END);
    fAdding = true;
}

void CVarnObjectList::EndAddingObjects()
{
    SWriteLock rw(*fRWMutex);
    fAdding = false;
    CommitChanges(false);
    UpdateHeader();
}

// ---------------------------------------------------------------------------
// Committing and compacting

void CVarnObjectList::CommitChanges(bool force)
{
    SWriteLock rw(*fRWMutex);
    if (fPendingChanges == 0 && !fCompactionRequested)
        return;
    SMutexLock lock(fCommitMutex);
    CommitChangesNoMutex(force);
}

void CVarnObjectList::CommitChangesNoMutex(bool force)
{
    if (fPendingChanges == 0 && !fCompactionRequested)
        return;
    if (force || fCompactionRequested) {
        CompactFile();
    } else {
        // Changed objects reach the file only with a rewrite, so they stay
        // pending until one happens (a forced commit or the close).
        FlushFile();
    }
}

bool CVarnObjectList::CompactIfNeeded()
{
    SWriteLock rw(*fRWMutex);
    if (!fCompactionRequested && fDeletedCount <= 0)
        return false;
    CompactFile();
    return true;
}

OSErr CVarnObjectList::ReplaceFile(const std::filesystem::path& newFile, const std::filesystem::path& target)
{
    return listfile::ReplaceDurably(newFile, target);
}

void CVarnObjectList::FailedCompaction(OSErr err)
{
    LogDataFileError(err, GetLocalizedCText(3222, 8).c_str());
    // The edits are still only in memory: they stay pending, and the next
    // commit or close tries the rewrite again.
    fCompactionRequested = true;
    try {
        FlushFile();
    } catch (...) {
        // The failed compaction is logged already; a failed flush adds nothing.
    }
}

void CVarnObjectList::CompactFile()
{
    SWriteLock rw(*fRWMutex);
    SMutexLock lock(fCompactMutex);
    if (fFile == nullptr || fURL.empty())
        return;
    SaveDamagedFileIfNeeded();

    std::filesystem::path temp;
    std::FILE* out = nullptr;
    try {
        const int fd = listfile::CreateUniqueFile(fURL.parent_path(), kCompactorFileName, temp);
        out = ::fdopen(fd, "w+");
        if (out == nullptr) {
            ::close(fd);
            ::unlink(temp.c_str());
            throw OSErr(kOpenErr);
        }
    } catch (OSErr err) {
        FailedCompaction(err);
        return;
    }

    // Writing the copy marks the objects clean; should the copy not replace
    // the file, their changes are still pending.
    const std::uint64_t pending = fPendingChanges.load();
    OSErr err = kNoErr;
    fCompacting = true;
    try {
        const OSErr seek = WriteHeader(out);
        if (seek != kNoErr)
            throw seek;
        WriteCustomHeader(out);
        WriteStandard(out);
        for (ArrayIndexT i = 1; i <= GetCount(); ++i)
            (*this)[i]->Write(out);
        if (std::fflush(out) != 0 || ::fsync(fileno(out)) != 0)
            throw listfile::ErrnoToOSErr(errno, kWriteErr);
    } catch (OSErr e) {
        err = e;
    } catch (const std::bad_alloc&) {
        err = kMemFullErr;
    } catch (...) {
        // Not an OSErr: counted as a write failure.
        err = kWriteErr;
    }
    fCompacting = false;
    if (std::fclose(out) != 0 && err == kNoErr)
        err = listfile::ErrnoToOSErr(errno, kWriteErr);
    if (err == kNoErr)
        err = ReplaceFile(temp, fURL);
    if (err != kNoErr) {
        ::unlink(temp.c_str());
        fPendingChanges = std::max(fPendingChanges.load(), pending);
        FailedCompaction(err);
        return;
    }

    // The new file is in place: the old one is let go, and the objects move
    // to their positions in the new one.
    const bool adding = fAdding;
    std::fclose(fFile);
    fFile = nullptr;
    UpdateStandardFileOffsets();
    for (ArrayIndexT i = 1; i <= GetCount(); ++i)
        (*this)[i]->UpdateFileOffset();
    fFileVersion = GetCurrentVersion();
    fHeaderLength = std::int64_t(FormatHeader(fFileVersion).size());
    // The file is now written from memory as a whole: the damage is gone.
    fReadFailure = kNoErr;
    OpenFile();
    FlushFile();
    CheckFileLength();
    ClearFileBookkeeping();
    fAdding = adding;
    if (fAdding)
        fseeko(fFile, 0, SEEK_END);
}

// ---------------------------------------------------------------------------
// Damaged files

void CVarnObjectList::SaveDamagedFileIfNeeded()
{
    if (fReadFailure == kNoErr || fDamagedFileHandled || fURL.empty() || fFile == nullptr)
        return;
    std::error_code ec;
    if (std::filesystem::file_size(fURL, ec) == 0 || ec) {
        fDamagedFileHandled = true;   // nothing to keep
        return;
    }
    fDamagedCopy = KeepDamagedCopy();
    fDamagedFileHandled = true;
    LogDamagedCopy(fReadFailure, fDamagedCopy);
}

std::filesystem::path CVarnObjectList::KeepDamagedCopy()
{
    std::filesystem::path made;
    const OSErr err = listfile::KeepDamagedCopy(fURL, made);
    if (err != kNoErr) {
        // Writing now could destroy what the damaged file still holds.
        LogDataFileError(err, FormatText(LocalizedString("Could not keep a copy of the damaged data file %s"),
                                         {fURL.filename().string()})
                                  .c_str());
        throw err;
    }
    return made;
}

void CVarnObjectList::LogDamagedCopy(OSErr code, const std::filesystem::path& copy)
{
    LogDataFileError(code, FormatText(LocalizedString("The damaged data file was kept as %s"),
                                      {copy.filename().string()})
                               .c_str());
}

// ---------------------------------------------------------------------------
// Hooks the kinds override

void CVarnObjectList::WriteAll() {}
void CVarnObjectList::UpdateStandardFileOffsets() {}
void CVarnObjectList::ConvertFromVersion(std::int32_t) {}
void CVarnObjectList::ReadCustomHeader() {}
void CVarnObjectList::WriteCustomHeader(std::FILE*) {}
void CVarnObjectList::WriteStandard(std::FILE*) {}
std::int32_t CVarnObjectList::GetCurrentVersion() const
{
    return -5;
}

}  // namespace varn
