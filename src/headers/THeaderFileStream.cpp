#include "headers/THeaderFileStream.h"

#include "foundation/FileErrors.h"

#include <cerrno>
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
    return kNoErr;
}

void THeaderFileStream::Close()
{
    if (fFile) {
        std::fclose(fFile);
        fFile = nullptr;
    }
    fAtEnd = false;
}

bool THeaderFileStream::Seek(std::int64_t offset)
{
    fAtEnd = false;
    return fFile && offset >= 0 && ::fseeko(fFile, off_t(offset), SEEK_SET) == 0;
}

bool THeaderFileStream::SeekToEnd()
{
    // Appending record after record: the stream is still at the end, and
    // seeking again would only flush the buffer (a write per record).
    if (fAtEnd && fFile)
        return true;
    fAtEnd = fFile && ::fseeko(fFile, 0, SEEK_END) == 0;
    return fAtEnd;
}

std::int64_t THeaderFileStream::Tell() const
{
    return fFile ? std::int64_t(::ftello(fFile)) : -1;
}

void THeaderFileStream::Write(const void* bytes, std::size_t count)
{
    if (!fFile)
        throw OSErr(kNilPointerErr);
    if (count && std::fwrite(bytes, 1, count, fFile) != count) {
        fAtEnd = false;
        throw OSErr(kWriteErr);
    }
}

std::size_t THeaderFileStream::Read(void* buffer, std::size_t count)
{
    if (!fFile || count == 0)
        return 0;
    fAtEnd = false;
    return std::fread(buffer, 1, count, fFile);
}

OSErr THeaderFileStream::Flush(bool sync)
{
    if (!fFile)
        return kNilPointerErr;
    if (std::fflush(fFile) != 0)
        return OSErrFromErrno(errno);
    if (sync && ::fsync(::fileno(fFile)) != 0)
        return OSErrFromErrno(errno);
    return kNoErr;
}

std::int64_t THeaderFileStream::Length()
{
    if (!fFile)
        return 0;
    std::fflush(fFile);
    struct stat info {};
    if (::fstat(::fileno(fFile), &info) != 0)
        return 0;
    return std::int64_t(info.st_size);
}

}  // namespace varn
