#include "headers/THeaderFileStream.h"

#include "foundation/FileErrors.h"
#include "platform/SyncBatch.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varn {

THeaderFileStream::~THeaderFileStream()
{
    Close();
}

OSErr THeaderFileStream::Open(const std::filesystem::path& path, const char* mode)
{
    Close();
    errno = 0;
    std::FILE* file = std::fopen(path.c_str(), mode);
    if (!file) {
        OSErr err = OSErrFromErrno(errno);
        return err ? err : kIOErr;
    }
    fFile = file;
    fPath = path;
    fAtEnd = false;
    fWritten = 0;
    fFailed = false;
    return kNoErr;
}

void THeaderFileStream::Close()
{
    if (fFile) {
        WritePending();
        std::fclose(fFile);
        fFile = nullptr;
    }
    fAtEnd = false;
    fPending.clear();
    fPending.shrink_to_fit();
}

bool THeaderFileStream::WritePending()
{
    if (fPending.empty())
        return true;
    const bool written = std::fwrite(fPending.data(), 1, fPending.size(), fFile) == fPending.size();
    fPending.clear();
    if (!written) {
        fAtEnd = false;
        fFailed = true;
    }
    return written;
}

bool THeaderFileStream::Seek(std::int64_t offset)
{
    if (!fFile || !WritePending())
        return false;
    fAtEnd = false;
    return offset >= 0 && ::fseeko(fFile, off_t(offset), SEEK_SET) == 0;
}

bool THeaderFileStream::SeekToEnd()
{
    // Appending record after record: the stream is still at the end, and
    // seeking again would only flush the buffer (a write per record).
    if (fAtEnd && fFile)
        return true;
    fAtEnd = fFile && WritePending() && ::fseeko(fFile, 0, SEEK_END) == 0;
    if (fAtEnd) {
        fEnd = std::int64_t(::ftello(fFile));
        fAtEnd = fEnd >= 0;
    }
    return fAtEnd;
}

std::int64_t THeaderFileStream::Tell() const
{
    if (!fFile)
        return -1;
    if (fAtEnd)
        return fEnd;
    return std::int64_t(::ftello(fFile));
}

void THeaderFileStream::Write(const void* bytes, std::size_t count)
{
    if (!fFile)
        throw OSErr(kNilPointerErr);
    if (fAtEnd) {
        // Appended records gather in the stream's own buffer and go to the
        // file in large writes.
        if (fPending.size() + count > kAppendBufferBytes && !WritePending())
            throw OSErr(kWriteErr);
        if (count >= kAppendBufferBytes) {
            if (std::fwrite(bytes, 1, count, fFile) != count) {
                fAtEnd = false;
                fFailed = true;
                throw OSErr(kWriteErr);
            }
        } else {
            // The buffer grows with use: a list that appends one record
            // takes no more than it needs.
            fPending.insert(fPending.end(), static_cast<const char*>(bytes), static_cast<const char*>(bytes) + count);
        }
        fEnd += std::int64_t(count);
    } else if (count && (!WritePending() || std::fwrite(bytes, 1, count, fFile) != count)) {
        fAtEnd = false;
        fFailed = true;
        throw OSErr(kWriteErr);
    }
    fWritten += std::int64_t(count);
    if (fWritten >= kWriteBackBytes)
        StartWriteBack();
}

void THeaderFileStream::StartWriteBack()
{
    fWritten = 0;
    if (!WritePending() || std::fflush(fFile) != 0) {
        fAtEnd = false;
        fFailed = true;
        throw OSErr(kWriteErr);
    }
    // Only a hint: where the call is refused, the commit's synchronisation
    // writes everything as before.
    ::sync_file_range(::fileno(fFile), 0, 0, SYNC_FILE_RANGE_WRITE);
}

std::size_t THeaderFileStream::Read(void* buffer, std::size_t count)
{
    if (!fFile || count == 0 || !WritePending())
        return 0;
    fAtEnd = false;
    return std::fread(buffer, 1, count, fFile);
}

OSErr THeaderFileStream::Flush(bool sync)
{
    if (!fFile)
        return kNilPointerErr;
    // A buffered write that failed since the last flush fails this one.
    const bool failed = !WritePending() || fFailed;
    fFailed = false;
    if (failed)
        return kWriteErr;
    if (std::fflush(fFile) != 0)
        return OSErrFromErrno(errno);
    if (!sync)
        return kNoErr;
    // A file made in the thread's sync batch reaches the disk with the
    // batch's flush.
    if (!platform::PutOffSyncInBatch(fPath) && ::fsync(::fileno(fFile)) != 0)
        return OSErrFromErrno(errno);
    return kNoErr;
}

std::int64_t THeaderFileStream::Length()
{
    if (!fFile)
        return 0;
    WritePending();
    std::fflush(fFile);
    struct stat info {};
    if (::fstat(::fileno(fFile), &info) != 0)
        return 0;
    return std::int64_t(info.st_size);
}

}  // namespace varn
