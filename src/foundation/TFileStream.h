// A stream on the open data of a file: the marker is the descriptor's
// position and the length the file's size.
#pragma once

#include "foundation/TFile.h"
#include "foundation/TStream.h"

namespace varn {

class TFileStream : public TFile, public TStream {
public:
    TFileStream() = default;
    ~TFileStream() override;

    // Positions with the stream's modes (2 counts back from the end).  A
    // position before the start throws kPositionErr; one past the end moves
    // to the end and throws kEndOfFileErr.  An unknown mode keeps the
    // position.
    std::int64_t SetMarker(std::int64_t offset, int mode) override;
    std::int64_t GetMarker() const override;
    void SetLength(std::int64_t length) override;
    std::int64_t GetLength() const override;
    // Write or read at the position; count receives the bytes moved.
    // Reading past the end answers kEndOfFileErr.
    OSErr PutBytes(const void* buffer, std::int64_t& count) override;
    OSErr GetBytes(void* buffer, std::int64_t& count) override;
};

}  // namespace varn
