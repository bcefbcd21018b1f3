#include "headers/THeaderFileStream.h"

#include "foundation/FileErrors.h"
#include "platform/SyncBatch.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <system_error>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

namespace varn {

// The thread that writes appended bytes behind the caller.  The caller
// hands over full buffers (at most two wait at a time, so that the memory
// stays bounded when the disk is slower than the formatting) and gets
// written ones back to fill again.
struct THeaderFileStream::Behind {
    std::mutex mutex;
    std::condition_variable changed;
    // Handed over, oldest first; the front one is being written.
    std::deque<std::vector<char>> queue;
    std::vector<std::vector<char>> spare;
    bool ending = false;
    bool failed = false;
    std::thread thread;

    static constexpr std::size_t kMaximumQueued = 2;

    void Run(std::FILE* file)
    {
        std::int64_t sinceWriteBack = 0;
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [this] { return !queue.empty() || ending; });
            if (queue.empty())
                return;
            std::vector<char> chunk = std::move(queue.front());
            const bool skip = failed;
            lock.unlock();
            bool ok = skip || std::fwrite(chunk.data(), 1, chunk.size(), file) == chunk.size();
            if (ok && !skip) {
                sinceWriteBack += std::int64_t(chunk.size());
                if (sinceWriteBack >= kWriteBackBytes) {
                    // As StartWriteBack: the disk starts on the written
                    // pages while the next ones are formatted.
                    sinceWriteBack = 0;
                    ok = std::fflush(file) == 0;
                    if (ok)
                        ::sync_file_range(::fileno(file), 0, 0, SYNC_FILE_RANGE_WRITE);
                }
            }
            chunk.clear();
            lock.lock();
            queue.pop_front();
            failed = failed || !ok;
            spare.push_back(std::move(chunk));
            changed.notify_all();
        }
    }
};

struct THeaderFileStream::Closer {
    std::thread thread;
};

THeaderFileStream::THeaderFileStream() = default;

THeaderFileStream::~THeaderFileStream()
{
    Close();
    if (fCloser)
        fCloser->thread.join();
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

void THeaderFileStream::CloseReplaced()
{
    if (!fFile)
        return;
    if (fBehind)
        EndWriteBehind();
    fPending.clear();
    fPending.shrink_to_fit();
    fAtEnd = false;
    fFailed = false;
    std::FILE* const file = fFile;
    fFile = nullptr;
    struct stat info {};
    const bool large = ::fstat(::fileno(file), &info) == 0 && std::int64_t(info.st_size) >= kCloseAsideBytes;
    if (fCloser) {
        fCloser->thread.join();
        fCloser.reset();
    }
    if (large) {
        try {
            auto closer = std::make_unique<Closer>();
            closer->thread = std::thread([file] { std::fclose(file); });
            fCloser = std::move(closer);
            return;
        } catch (const std::system_error&) {
            // No thread to be had: the file is closed here instead.
        }
    }
    std::fclose(file);
}

void THeaderFileStream::WriteBehind()
{
    if (!fFile || !fAtEnd || fBehind)
        return;
    auto behind = std::make_unique<Behind>();
    Behind* const state = behind.get();
    std::FILE* const file = fFile;
    try {
        behind->thread = std::thread([state, file] { state->Run(file); });
    } catch (const std::system_error&) {
        // No thread to be had: the appends are written as usual (a long
        // run asks again after as many bytes once more).
        fAppendRun = 0;
        return;
    }
    fBehind = std::move(behind);
}

void THeaderFileStream::HandOff()
{
    Behind& behind = *fBehind;
    std::unique_lock lock(behind.mutex);
    behind.changed.wait(lock, [&behind] { return behind.queue.size() < Behind::kMaximumQueued || behind.failed; });
    if (behind.failed)
        throw OSErr(kWriteErr);
    behind.queue.push_back(std::move(fPending));
    fPending = std::vector<char>();
    // A full buffer is made at once (see Gather).
    if (!behind.spare.empty()) {
        fPending = std::move(behind.spare.back());
        behind.spare.pop_back();
    }
    behind.changed.notify_all();
}

bool THeaderFileStream::EndWriteBehind()
{
    std::unique_ptr<Behind> behind = std::move(fBehind);
    {
        std::lock_guard lock(behind->mutex);
        behind->ending = true;
    }
    behind->changed.notify_all();
    behind->thread.join();
    return !behind->failed;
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
    if (fBehind && !EndWriteBehind()) {
        // The bytes after a failed write cannot follow it.
        fPending.clear();
        fAtEnd = false;
        fFailed = true;
        return false;
    }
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
    fAppendRun = 0;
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
    if (fBehind) {
        // Gathered into large buffers for the writing thread, which also
        // starts the write-back.
        Gather(bytes, count, kWriteBehindBytes + kGatherHeadroomBytes);
        fEnd += std::int64_t(count);
        if (fPending.size() >= kWriteBehindBytes)
            HandOff();
        return;
    }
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
            Gather(bytes, count, kAppendBufferBytes);
        }
        fEnd += std::int64_t(count);
        fAppendRun += std::int64_t(count);
    } else if (count && (!WritePending() || std::fwrite(bytes, 1, count, fFile) != count)) {
        fAtEnd = false;
        fFailed = true;
        throw OSErr(kWriteErr);
    }
    fWritten += std::int64_t(count);
    if (fWritten >= kWriteBackBytes)
        StartWriteBack();
    if (fAtEnd && fAppendRun >= kWriteBehindAfterBytes)
        WriteBehind();
}

void THeaderFileStream::Gather(const void* bytes, std::size_t count, std::size_t fullSize)
{
    // The buffer grows with use, so that a list that appends one record
    // takes no more than it needs; past a few records it grows to its full
    // size at once: step by step, every step would copy the bytes again and
    // touch fresh memory (a run of appends would touch about twice the
    // buffer's size in new pages, each a page fault).
    const std::size_t needed = fPending.size() + count;
    if (needed > fPending.capacity())
        fPending.reserve(needed <= kSmallGatherBytes ? std::max(needed, 2 * fPending.capacity())
                                                     : std::max(needed, fullSize));
    fPending.insert(fPending.end(), static_cast<const char*>(bytes), static_cast<const char*>(bytes) + count);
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
