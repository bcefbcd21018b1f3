/*
 * Copies bytes to and from one memory block at fMarker. PutBytes grows the block through SetLength
 * before it copies, and both transfers then advance the marker by the bytes really moved.
 */
#include "foundation/THandleStream.h"

#include "foundation/FileErrors.h"

#include <cstring>

namespace varn {

THandleStream::~THandleStream()
{
    DisposeHandle(fData);
}

void THandleStream::SetLength(std::int64_t length)
{
    if (length < 0)
        throw kParamErr;
    if (!fData) {
        fData = NewHandle(std::size_t(length));
        if (!fData)
            throw MemError();
    } else {
        SetHandleSize(fData, std::size_t(length));
        if (OSErr err = MemError())
            throw err;
    }
    // The base learns the length only once the block has that size; a failed resize throws before
    // this.
    TStream::SetLength(length);
}

void THandleStream::Reserve(std::int64_t bytes)
{
    if (bytes <= 0)
        return;
    if (!fData)
        fData = NewHandle(0);
    if (fData)
        fData->Reserve(std::size_t(bytes));
}

OSErr THandleStream::PutBytes(const void* buffer, std::int64_t& count)
{
    if (count <= 0) {
        count = 0;
        return kNoErr;
    }
    OSErr result = kNoErr;
    // With marker 8, length 10 and count 5 the stream must grow to 13. If it cannot, count drops
    // to 2 and those bytes are still written.
    if (fMarker + count > fLength) {
        try {
            SetLength(fMarker + count);
        } catch (OSErr err) {
            count = fLength - fMarker;
            result = err;
        }
    }
    if (count > 0)
        std::memcpy(fData->Data() + fMarker, buffer, std::size_t(count));
    SetMarker(count, streamFrom_Marker);
    return result;
}

OSErr THandleStream::GetBytes(void* buffer, std::int64_t& count)
{
    OSErr result = kNoErr;
    if (count < 0)
        count = 0;
    if (fMarker + count > fLength) {
        count = fLength - fMarker;
        result = kStreamReadErr;
    }
    if (count > 0)
        std::memcpy(buffer, fData->Data() + fMarker, std::size_t(count));
    SetMarker(count, streamFrom_Marker);
    return result;
}

}  // namespace varn
