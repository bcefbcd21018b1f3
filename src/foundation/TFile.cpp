/*
 * Stands for one file on disk, known by a parent folder and a name, with at most one open
 * descriptor. FileExists and DoCreateFile turn folder and name into fFileRef and set fExists;
 * opening, deleting and the path getters rely on these two. Reading and writing need a descriptor
 * from OpenFile and go through TransferAll; without one they return null or 0. Errors that stop a
 * transfer are thrown as OSErr codes.
 */
#include "foundation/TFile.h"

#include "foundation/FileErrors.h"
#include "foundation/FileNames.h"
#include "foundation/URLUtilities.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varn {

namespace fs = std::filesystem;

namespace {

// Reads or writes all count bytes at offset (or at the descriptor's
// position for offset -1), going on after short transfers and signals.
// Answers the bytes moved; err receives the error that stopped it.
std::int64_t TransferAll(int fd, char* data, std::int64_t count, std::int64_t offset, bool write,
                         int& err)
{
    std::int64_t done = 0;
    err = 0;
    while (done < count) {
        ssize_t n;
        // pread and pwrite leave the descriptor's position alone, so callers that want it moved
        // seek afterwards.
        if (offset >= 0)
            n = write ? ::pwrite(fd, data + done, std::size_t(count - done), offset + done)
                      : ::pread(fd, data + done, std::size_t(count - done), offset + done);
        else
            n = write ? ::write(fd, data + done, std::size_t(count - done))
                      : ::read(fd, data + done, std::size_t(count - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            err = errno;
            break;
        }
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

}  // namespace

TFile::~TFile()
{
    if (fFork >= 0)
        ::close(fFork);
}

void TFile::Specify(const fs::path& parentFolder, const std::string& name)
{
    fParent = parentFolder;
    fName = name;
    fSpecified = true;
    fExists = false;
    fFileRef.clear();
}

bool TFile::FileExists()
{
    struct stat st;
    // A remembered path counts only while something is still there; otherwise the path is built
    // anew from folder and name.
    if (fExists && ::stat(fFileRef.c_str(), &st) == 0)
        return true;
    fExists = false;
    if (!fSpecified)
        return false;
    fs::path candidate = fParent / fName;
    if (::stat(candidate.c_str(), &st) != 0)
        return false;
    fFileRef = candidate;
    fExists = true;
    return true;
}

std::string TFile::MakeAlias(TFile& fromFile)
{
    if (!FileExists())
        return {};
    std::error_code ec;
    fs::path base = fromFile.fExists ? fromFile.fFileRef.parent_path() : fromFile.fParent;
    fs::path relative = fs::relative(fFileRef, base, ec);
    if (ec || relative.empty())
        return {};
    fName = fFileRef.filename().string();
    fParent = fFileRef.parent_path();
    return relative.string();
}

OSErr TFile::DoCreateFile()
{
    if (!fSpecified)
        return kParamErr;
    OSErr result = kNoErr;
    for (int attempt = 0; attempt < 2; ++attempt) {
        fs::path candidate = fParent / fName;
        // O_EXCL makes the test for a taken name and the creation one step, so an existing file of
        // that name is never opened or overwritten.
        int fd = ::open(candidate.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW,
                        fCreateMode);
        // Kept now because ReleaseFreeName or close may change errno.
        const int error = errno;
        if (attempt > 0)
            ReleaseFreeName(candidate);   // the name the search below handed out
        if (fd >= 0) {
            ::close(fd);
            fFileRef = candidate;
            fExists = true;
            return kNoErr;
        }
        // Only a taken name earns the second and last attempt, under the name the search puts into
        // fName.
        result = OSErrFromErrno(error);
        if (result != kDuplicateFileErr || attempt == 1)
            break;
        AppendUnicodeNameWithFiletype(fParent, fName);
    }
    return result;
}

void TFile::CreateFile(OSType, OSType)
{
    DoCreateFile();
}

int TFile::OpenFile(int permission)
{
    int flags = permission == kFileReadPermission    ? O_RDONLY
                : permission == kFileWritePermission ? O_WRONLY
                                                     : O_RDWR;
    OSErr err = kNoErr;
    int fd = -1;
    if (!fExists && !FileExists()) {
        err = kFileNotFoundErr;
    } else {
        fd = ::open(fFileRef.c_str(), flags | O_CLOEXEC | fExtraOpenFlags);
        if (fd < 0)
            err = OSErrFromErrno(errno);
    }
    // For this one code a descriptor held from an earlier OpenFile stays open; any other error
    // closes it first.
    if (err == kFileOpenErr)
        throw err;
    if (err) {
        if (fFork >= 0)
            ::close(fFork);
        fFork = -1;
        throw err;
    }
    // A descriptor this object still held is replaced; close it so that
    // it does not leak.
    if (fFork >= 0)
        ::close(fFork);
    fFork = fd;
    return fFork;
}

void TFile::CloseFile()
{
    if (fFork < 0)
        return;
    // The member is cleared first, so a failed close leaves no stale number behind. Linux frees
    // the descriptor even when close is interrupted, so EINTR is not treated as an error and no
    // second close is tried.
    int fd = fFork;
    fFork = -1;
    if (::close(fd) != 0 && errno != EINTR)
        throw OSErrFromErrno(errno);
}

void TFile::DeleteFile()
{
    if (!fExists)
        return;
    // A busy file is tried three times, then its path is removed anyway.
    int attempt = 0;
    while (::unlink(fFileRef.c_str()) != 0 && errno == EBUSY && ++attempt < 3) {
    }
    if (attempt == 3)
        ::unlink(fFileRef.c_str());
    fExists = false;
}

Handle TFile::ReadFile()
{
    std::int64_t size = GetDataSize();
    if (fFork < 0 || size <= 0)
        return nullptr;
    Handle h = NewHandle(std::size_t(size));
    if (!h)
        throw kMemFullErr;
    int err = 0;
    // Reading at offset 0 takes the whole file wherever the position stands, and leaves that
    // position unmoved.
    std::int64_t got = TransferAll(fFork, h->Data(), size, 0, false, err);
    if (err) {
        DisposeHandle(h);
        throw OSErrFromErrno(err);
    }
    if (got < size)
        h->Resize(std::size_t(got));
    return h;
}

Handle TFile::ReadBytes(std::int64_t mostBytes, int positionMode, std::int64_t offset,
                        std::int64_t& bytesRead)
{
    bytesRead = 0;
    std::int64_t size = GetDataSize();
    if (fFork < 0 || size <= 0 || mostBytes <= 0)
        return nullptr;
    off_t current = ::lseek(fFork, 0, SEEK_CUR);
    // With a size of 100 and the mark at 30, an offset of -10 gives 90 from the end and 20 from
    // the mark; from the start it is refused as negative. An unknown mode reads at the mark.
    std::int64_t position = current;
    switch (positionMode) {
    case kFileFromStart: position = offset; break;
    case kFileFromEnd: position = size + offset; break;
    case kFileFromMarkRelative: position = current + offset; break;
    default: break;
    }
    if (position < 0)
        throw kPositionErr;
    // The limit is the file's size, not what is left after position: from 80 in a 100-byte file,
    // 50 wanted bytes get a block of 50, the read gives 20, and the block is cut to 20.
    std::int64_t want = std::min(size, mostBytes);
    Handle h = NewHandle(std::size_t(want));
    if (!h)
        throw kMemFullErr;
    int err = 0;
    std::int64_t got = TransferAll(fFork, h->Data(), want, position, false, err);
    if (err) {
        DisposeHandle(h);
        throw OSErrFromErrno(err);
    }
    ::lseek(fFork, position + got, SEEK_SET);
    h->Resize(std::size_t(got));
    bytesRead = got;
    return h;
}

std::int64_t TFile::WriteFile(const void* bytes, std::int64_t count)
{
    if (fFork < 0 || count < 0)
        return 0;
    int err = 0;
    std::int64_t written =
        TransferAll(fFork, static_cast<char*>(const_cast<void*>(bytes)), count, 0, true, err);
    if (err)
        throw OSErrFromErrno(err);
    // Cuts off what an earlier, longer content left: 40 bytes written over 100 leave a file of 40.
    // With a count of 0 the file is emptied without touching bytes, which may then be null.
    if (::ftruncate(fFork, written) != 0)
        throw OSErrFromErrno(errno);
    ::lseek(fFork, written, SEEK_SET);
    return written;
}

std::int64_t TFile::AppendFile(const void* bytes, std::int64_t count)
{
    if (fFork < 0 || count <= 0)
        return 0;
    off_t end = ::lseek(fFork, 0, SEEK_END);
    if (end < 0)
        throw OSErrFromErrno(errno);
    int err = 0;
    std::int64_t written =
        TransferAll(fFork, static_cast<char*>(const_cast<void*>(bytes)), count, -1, true, err);
    if (err)
        throw OSErrFromErrno(err);
    // Log lines are not read back: let the system drop them from its cache.
    ::posix_fadvise(fFork, end, written, POSIX_FADV_DONTNEED);
    return written;
}

std::int64_t TFile::GetDataSize()
{
    struct stat st;
    if (fFork < 0 || ::fstat(fFork, &st) != 0)
        return 0;
    return st.st_size;
}

void TFile::Invalidate()
{
    fExists = false;
    fFileRef.clear();
    fFork = -1;
}

bool TFile::GetFile(fs::path& reference) const
{
    // The path is handed out even when the result is false; it is then whatever was last known, or
    // empty.
    reference = fFileRef;
    return fExists;
}

std::string TFile::GetURL() const
{
    if (!fExists)
        return {};
    return URL::FileURLWithPath(fFileRef).String();
}

std::string TFile::GetPath() const
{
    if (!fExists)
        return {};
    return fFileRef.string();
}

}  // namespace varn
