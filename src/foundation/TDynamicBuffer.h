// The growable byte buffer of article bodies, protocol replies and outgoing
// messages.  Its bytes stay in a memory stream while the total is at most
// the threshold and then move, once, into a temporary file, so that a large
// binary post never has to sit in memory.
#pragma once

#include "foundation/MemBlock.h"
#include "foundation/TStream.h"

#include <cstdint>
#include <filesystem>

namespace varn {

class TFile;
class THandleStream;
class TTemporaryFileStream;

class TDynamicBuffer {
public:
    static constexpr std::int32_t kDefaultThreshold = 0x100000;
    // What a protocol reply's owner sets right after construction.
    static constexpr std::int32_t kReplyThreshold = 0x90000;

    // A non-zero reservation makes the stream at once.
    explicit TDynamicBuffer(std::int64_t bytesToReserve = 0);
    // The other's threshold and a copy of its bytes.
    TDynamicBuffer(const TDynamicBuffer& other);
    TDynamicBuffer& operator=(const TDynamicBuffer&) = delete;
    virtual ~TDynamicBuffer();

    std::int32_t GetThreshold() const { return fThreshold; }
    void SetThreshold(std::int32_t threshold) { fThreshold = threshold; }

    // Deletes the stream when owned; the buffer is empty again (the
    // threshold stays).
    virtual void ResetBuffer();
    // The stream; a buffer without one first makes room as for 0x100000
    // bytes (so a lower threshold gives a temporary file).
    virtual TStream* GetBufferStream();
    // The memory block while the bytes are in memory.
    virtual bool GetBufferHandle(Handle& block);
    // The temporary file's path once the bytes have moved there.
    virtual bool GetBufferFile(std::filesystem::path& file);
    bool IsTempFileStream() const { return fTempFile != nullptr; }
    TTemporaryFileStream* GetTempFileStream() const { return fTempFile; }
    // A new block with the first mostBytes (0, or more than there are: all);
    // null when no block can be had.
    virtual Handle GetBufferDataH(std::int64_t mostBytes);
    // Fills the caller's block with the first mostBytes (as above), ending
    // it with a NUL when asked; false when the block cannot be resized.
    virtual bool BufferToHandle(Handle block, std::int64_t mostBytes, bool addNUL);
    // Writes the whole content into the file (opened, written from its
    // start, cut to the content's length, closed); errors are thrown.
    virtual void BufferToFile(TFile& file);
    // Adopts the stream as the content, deleting it later when owned.
    virtual void SetStream(TStream* stream, bool owns);

    virtual void SetBuffer(const void* bytes, std::int64_t count);
    virtual void SetBuffer(TStream* stream, std::int64_t count);
    virtual void SetBuffer(const TDynamicBuffer& buffer);
    // Appends the bytes; a stream write that falls short throws its code.
    virtual void ConcatenateBuffer(const void* bytes, std::int64_t count);
    virtual void ConcatenateBuffer(const TDynamicBuffer& buffer);
    // Appends count bytes from the source's marker (a negative count: the
    // whole source from its start), stopping early when the source runs dry.
    virtual void ConcatenateBuffer(TStream* stream, std::int64_t count);
    // Puts the bytes before the content.  Nothing for a null pointer or a
    // count of 0; any byte values are taken as they are.
    virtual void PrependBuffer(const void* bytes, std::int64_t count);
    // Puts the bytes at the position (appending at or beyond the end).
    // Nothing for a null pointer or a count of 0.
    virtual void InsertBuffer(const void* bytes, std::int64_t position, std::int64_t count);
    // Removes count bytes from the position on (clipped to the end);
    // nothing for a position at or beyond the end.
    virtual void RemoveFromBuffer(std::int64_t position, std::int64_t count);
    // ASCII letters to lower or upper case, in place.
    virtual void LowerBuffer();
    virtual void UpperBuffer();

    // Makes room for more bytes, moving the content into a temporary file
    // when the total would pass the threshold (once per buffer).
    virtual void CheckStreamSize(std::int64_t additionalBytes);
    // Makes room in memory for this many bytes in all when they stay within
    // the threshold (a hint for content whose size is known ahead).
    void ReserveMemory(std::int64_t bytes);

protected:
    virtual void InitMembers();

private:
    // Hands the stream over to the caller (who then owns it).
    TStream* ReleaseStream();
    // Replaces the content by the buffer's (reordering operations).
    void TakeContentOf(TDynamicBuffer& rebuilt);
    // Appends count bytes of source starting at offset.
    void AppendRange(TStream& source, std::int64_t offset, std::int64_t count);
    void ChangeCase(bool upper);
    std::int64_t ContentLength() const;

    std::int32_t fThreshold = kDefaultThreshold;
    TStream* fStream = nullptr;
    THandleStream* fMemStream = nullptr;
    TTemporaryFileStream* fTempFile = nullptr;
    bool fOwnsStream = true;
};

}  // namespace varn
