// A byte stream with a marker (the position of the next read or write) and a
// length.  Memory streams, file streams and temporary files share it, so
// buffers, protocol replies and line readers work on any of them.
#pragma once

#include "foundation/VarnTypes.h"

#include <cstdint>

namespace varn {

// How SetMarker reads its offset.
enum EStreamPositionMode : int {
    streamFrom_Start = 1,   // offset from the start
    streamFrom_End = 2,     // offset counted back from the end
    streamFrom_Marker = 3,  // offset relative to the current marker
};

class TStream {
public:
    TStream() = default;
    TStream(const TStream&) = delete;
    TStream& operator=(const TStream&) = delete;
    virtual ~TStream();

    // Moves the marker as the mode says (an unknown mode keeps it), clamped
    // to 0 ... GetLength(); returns the new marker.
    virtual std::int64_t SetMarker(std::int64_t offset, int mode);
    virtual std::int64_t GetMarker() const;
    // Sets the length; a marker beyond the new end moves back to it.
    virtual void SetLength(std::int64_t length);
    virtual std::int64_t GetLength() const;
    // Write or read count bytes at the marker; count receives the bytes
    // moved.  The base stream moves nothing and answers kStreamWriteErr /
    // kStreamReadErr.
    virtual OSErr PutBytes(const void* buffer, std::int64_t& count);
    virtual OSErr GetBytes(void* buffer, std::int64_t& count);
    // GetBytes, answering the number of bytes read and ignoring the code.
    virtual std::int64_t ReadData(void* buffer, std::int64_t count);

    // GetBytes; a non-zero code is thrown as an OSErr.
    void ReadBlock(void* buffer, std::int64_t count);
    // Reads at the marker and puts the marker back; answers the bytes read.
    std::int64_t PeekData(void* buffer, std::int64_t count);

protected:
    std::int64_t fMarker = 0;
    std::int64_t fLength = 0;
};

}  // namespace varn
