/*
 * Keeps the marker and length of a stream that holds no bytes itself. ReadData, ReadBlock and
 * PeekData all go through the virtual GetBytes, so a derived stream that overrides it gets all
 * three.
 */
#include "foundation/TStream.h"

#include "foundation/FileErrors.h"

#include <algorithm>

namespace varn {

TStream::~TStream() = default;

std::int64_t TStream::SetMarker(std::int64_t offset, int mode)
{
    std::int64_t marker = fMarker;
    switch (mode) {
    case streamFrom_Start: marker = offset; break;
    // With length 100, offset 30 gives marker 70; offset -30 gives 130, which the clamp below
    // brings back to 100.
    case streamFrom_End: marker = GetLength() - offset; break;
    case streamFrom_Marker: marker = fMarker + offset; break;
    default: break;
    }
    fMarker = std::clamp<std::int64_t>(marker, 0, GetLength());
    return fMarker;
}

std::int64_t TStream::GetMarker() const
{
    return fMarker;
}

void TStream::SetLength(std::int64_t length)
{
    fLength = length;
    if (fMarker > length)
        fMarker = length;
}

std::int64_t TStream::GetLength() const
{
    return fLength;
}

OSErr TStream::PutBytes(const void*, std::int64_t& count)
{
    count = 0;
    return kStreamWriteErr;
}

OSErr TStream::GetBytes(void*, std::int64_t& count)
{
    count = 0;
    return kStreamReadErr;
}

std::int64_t TStream::ReadData(void* buffer, std::int64_t count)
{
    GetBytes(buffer, count);
    return count;
}

void TStream::ReadBlock(void* buffer, std::int64_t count)
{
    // Only a non-zero code throws; a short count with code 0 goes unnoticed by the caller.
    if (OSErr err = GetBytes(buffer, count))
        throw err;
}

std::int64_t TStream::PeekData(void* buffer, std::int64_t count)
{
    std::int64_t marker = GetMarker();
    GetBytes(buffer, count);
    SetMarker(marker, streamFrom_Start);
    return count;
}

}  // namespace varn
