/*
 * Keeps no marker or length of its own: the file descriptor fFork holds the position and the
 * system knows the size, so both are asked for afresh whenever they are needed. The fork must be
 * open first; a negative fFork counts as not open. Positioning and length calls throw an OSErr on
 * failure, while PutBytes and GetBytes return it.
 */
#include "foundation/TFileStream.h"

#include "foundation/FileErrors.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace varn {

TFileStream::~TFileStream() = default;

std::int64_t TFileStream::SetMarker(std::int64_t offset, int mode)
{
    if (fFork < 0)
        throw kRefNumErr;
    std::int64_t position;
    switch (mode) {
    case streamFrom_Start: position = offset; break;
    // The offset is subtracted here: in a file of 100 bytes, offset 10 gives position 90.
    case streamFrom_End: position = GetLength() - offset; break;
    case streamFrom_Marker: position = GetMarker() + offset; break;
    default: return GetMarker();
    }
    if (position < 0)
        throw kPositionErr;
    std::int64_t length = GetLength();
    bool pastEnd = position > length;
    // The marker moves before the throw: position 120 in a file of 100 bytes leaves it at 100.
    if (pastEnd)
        position = length;
    if (::lseek(fFork, position, SEEK_SET) < 0)
        throw OSErrFromErrno(errno);
    if (pastEnd)
        throw kEndOfFileErr;
    return position;
}

std::int64_t TFileStream::GetMarker() const
{
    if (fFork < 0)
        throw kRefNumErr;
    off_t position = ::lseek(fFork, 0, SEEK_CUR);
    if (position < 0)
        throw OSErrFromErrno(errno);
    return position;
}

void TFileStream::SetLength(std::int64_t length)
{
    if (fFork < 0)
        throw kRefNumErr;
    if (length < 0)
        throw kParamErr;
    if (::ftruncate(fFork, length) != 0)
        throw OSErrFromErrno(errno);
    // Truncating does not move the descriptor's position. A marker at 80 after a cut to 50 is
    // drawn back to 50, or the next write would leave a gap of zeros.
    if (GetMarker() > length)
        ::lseek(fFork, length, SEEK_SET);
}

std::int64_t TFileStream::GetLength() const
{
    if (fFork < 0)
        throw kRefNumErr;
    struct stat st;
    if (::fstat(fFork, &st) != 0)
        throw OSErrFromErrno(errno);
    return st.st_size;
}

OSErr TFileStream::PutBytes(const void* buffer, std::int64_t& count)
{
    std::int64_t want = count;
    count = 0;
    if (fFork < 0)
        return kRefNumErr;
    const char* data = static_cast<const char*>(buffer);
    while (count < want) {
        // A write may take fewer bytes than asked. If 6 of 10 go out, the next pass writes 4 from
        // data + 6.
        ssize_t n = ::write(fFork, data + count, std::size_t(want - count));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return OSErrFromErrno(errno);
        }
        count += n;
    }
    return kNoErr;
}

OSErr TFileStream::GetBytes(void* buffer, std::int64_t& count)
{
    std::int64_t want = count;
    count = 0;
    if (fFork < 0)
        return kRefNumErr;
    char* data = static_cast<char*>(buffer);
    while (count < want) {
        ssize_t n = ::read(fFork, data + count, std::size_t(want - count));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return OSErrFromErrno(errno);
        }
        // Zero bytes read means the end of the file; count keeps what was read before it.
        if (n == 0)
            return kEndOfFileErr;
        count += n;
    }
    return kNoErr;
}

}  // namespace varn
