// A stream kept in memory, in one growable memory block that holds exactly
// the stream's bytes.  The block is made at the first write.
#pragma once

#include "foundation/MemBlock.h"
#include "foundation/TStream.h"

namespace varn {

class THandleStream : public TStream {
public:
    THandleStream() = default;
    ~THandleStream() override;

    // Resizes the block (making it when absent) to exactly length bytes; a
    // block that cannot be resized throws the memory error as an OSErr.
    void SetLength(std::int64_t length) override;
    // Grows the stream when the bytes pass its end; when it cannot grow, the
    // write is cut to the room there is and the memory error is answered.
    OSErr PutBytes(const void* buffer, std::int64_t& count) override;
    // Reading past the end cuts count and answers kStreamReadErr.
    OSErr GetBytes(void* buffer, std::int64_t& count) override;

    // The block holding the bytes (null before the first write); it stays
    // owned by the stream.
    Handle GetDataHandle() const { return fData; }
    // Makes room for this many bytes in all, so that writes up to there
    // never move the bytes (a hint: a failure changes nothing).
    void Reserve(std::int64_t bytes);

private:
    Handle fData = nullptr;
};

}  // namespace varn
