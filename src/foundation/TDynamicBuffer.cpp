/*
 * Holds a growing run of bytes behind one stream pointer, in a memory stream at first and past a
 * threshold in a temporary file. fStream is the content; fMemStream and fTempFile are typed views
 * of the same object, null when it is of another kind, and fOwnsStream tells whether it is
 * deleted. Appends first pass CheckStreamSize, which may make or replace the stream, so fStream
 * must be read again after it. Prepending, inserting and removals not done in place build a second
 * buffer and take over its stream.
 */
#include "foundation/TDynamicBuffer.h"

#include "foundation/FileErrors.h"
#include "foundation/TFile.h"
#include "foundation/THandleStream.h"
#include "foundation/TTemporaryFileStream.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace varn {

namespace {

// Copies between streams go through one block of at most this size; the
// result is the same as with one block of the whole count.
constexpr std::int64_t kCopyBlock = 0x100000;

// Never gives an empty block: a count of 0 yields 1 byte, 0x2000 yields 0x2000 bytes, and 0x280000
// is cut to 0x100000, so callers loop over the rest. A failed allocation leaves as kMemFullErr, an
// error code like those the other methods throw.
std::vector<char> CopyBlock(std::int64_t count)
{
    try {
        return std::vector<char>(std::size_t(std::clamp<std::int64_t>(count, 1, kCopyBlock)));
    } catch (const std::bad_alloc&) {
        throw kMemFullErr;
    }
}

}  // namespace

TDynamicBuffer::TDynamicBuffer(std::int64_t bytesToReserve)
{
    InitMembers();
    if (bytesToReserve != 0)
        CheckStreamSize(bytesToReserve);
}

TDynamicBuffer::TDynamicBuffer(const TDynamicBuffer& other)
{
    InitMembers();
    // The threshold must be in place before the bytes are appended, since it decides whether the
    // copy lives in memory or in a file.
    fThreshold = other.fThreshold;
    ConcatenateBuffer(other);
}

TDynamicBuffer::~TDynamicBuffer()
{
    if (fOwnsStream)
        delete fStream;
}

void TDynamicBuffer::InitMembers()
{
    fThreshold = kDefaultThreshold;
    fStream = nullptr;
    fMemStream = nullptr;
    fTempFile = nullptr;
    fOwnsStream = true;
}

void TDynamicBuffer::ResetBuffer()
{
    if (fOwnsStream)
        delete fStream;
    fStream = nullptr;
    fMemStream = nullptr;
    fTempFile = nullptr;
    fOwnsStream = true;
}

// Clears all three pointers so that this buffer's destructor cannot delete the stream just given
// away.
TStream* TDynamicBuffer::ReleaseStream()
{
    TStream* stream = fStream;
    fStream = nullptr;
    fMemStream = nullptr;
    fTempFile = nullptr;
    fOwnsStream = true;
    return stream;
}

std::int64_t TDynamicBuffer::ContentLength() const
{
    return fStream ? fStream->GetLength() : 0;
}

void TDynamicBuffer::ReserveMemory(std::int64_t bytes)
{
    if (bytes <= 0 || bytes > fThreshold)
        return;
    CheckStreamSize(0);
    if (fMemStream)
        fMemStream->Reserve(bytes);
}

void TDynamicBuffer::CheckStreamSize(std::int64_t additionalBytes)
{
    if (fTempFile)
        return;
    // A total equal to the threshold still stays in memory: with 0x100000, content of 0xFFFFF plus
    // 1 byte stays, plus 2 bytes moves to the file.
    bool spill = fThreshold < ContentLength() + additionalBytes;
    if (!fStream) {
        if (spill) {
            fTempFile = new TTemporaryFileStream();
            fStream = fTempFile;
        } else {
            fMemStream = new THandleStream();
            fStream = fMemStream;
        }
        fOwnsStream = true;
        return;
    }
    if (!fMemStream || !spill)
        return;  // an adopted stream of another kind is never replaced
    // The file is filled before any member changes; the unique_ptr deletes the file stream if the
    // copy throws, and the buffer goes on with its memory stream.
    auto file = std::make_unique<TTemporaryFileStream>();
    Handle block = fMemStream->GetDataHandle();
    std::int64_t length = fMemStream->GetLength();
    if (block && length > 0) {
        HLock(block);
        std::int64_t written = length;
        OSErr err = file->PutBytes(block->Data(), written);
        HUnlock(block);
        if (err != kNoErr || written < length)
            throw err != kNoErr ? err : kIOErr;  // the content stays in memory
    }
    // An adopted memory stream is left to its owner, but the file that replaces it belongs to this
    // buffer.
    if (fOwnsStream)
        delete fMemStream;
    fMemStream = nullptr;
    fTempFile = file.release();
    fStream = fTempFile;
    fOwnsStream = true;
}

TStream* TDynamicBuffer::GetBufferStream()
{
    if (!fStream)
        CheckStreamSize(kDefaultThreshold);
    return fStream;
}

bool TDynamicBuffer::GetBufferHandle(Handle& block)
{
    block = nullptr;
    if (!fMemStream)
        return false;
    if (!fMemStream->GetDataHandle())
        fMemStream->SetLength(fMemStream->GetLength());  // makes the (empty) block
    block = fMemStream->GetDataHandle();
    return true;
}

bool TDynamicBuffer::GetBufferFile(std::filesystem::path& file)
{
    if (!fTempFile)
        return false;
    fTempFile->GetFile(file);
    return true;
}

Handle TDynamicBuffer::GetBufferDataH(std::int64_t mostBytes)
{
    std::int64_t length = ContentLength();
    // With 100 bytes of content, a mostBytes of 40 gives 40, while 0, -1 or 500 gives 100. A count
    // above 0 also proves that fStream is set, so the read below needs no test.
    std::int64_t count = mostBytes <= 0 || mostBytes > length ? length : mostBytes;
    Handle block = NewHandle(std::size_t(count));
    if (!block)
        return nullptr;
    if (count > 0) {
        fStream->SetMarker(0, streamFrom_Start);
        std::int64_t got = fStream->ReadData(block->Data(), count);
        if (got < count)
            block->Resize(std::size_t(std::max<std::int64_t>(got, 0)));
    }
    return block;
}

bool TDynamicBuffer::BufferToHandle(Handle block, std::int64_t mostBytes, bool addNUL)
{
    if (!block)
        return false;
    std::int64_t length = ContentLength();
    std::int64_t count = mostBytes <= 0 || mostBytes > length ? length : mostBytes;
    SetHandleSize(block, std::size_t(count + (addNUL ? 1 : 0)));
    if (MemError() != kNoErr)
        return false;
    if (count > 0) {
        fStream->SetMarker(0, streamFrom_Start);
        fStream->ReadData(block->Data(), count);
    }
    if (addNUL)
        block->Data()[count] = '\0';
    return true;
}

void TDynamicBuffer::BufferToFile(TFile& file)
{
    if (!fStream)
        return;
    file.OpenFile(kFileReadWritePermission);
    try {
        std::int64_t length = ContentLength();
        if (fMemStream) {
            Handle block;
            // GetBufferHandle makes a block even for empty content, so Data() has something to act
            // on.
            GetBufferHandle(block);
            file.WriteFile(block->Data(), length);
        } else {
            std::vector<char> buffer = CopyBlock(length);
            fStream->SetMarker(0, streamFrom_Start);
            file.WriteFile(nullptr, 0);  // from the start, cut to nothing
            std::int64_t remaining = length;
            while (remaining > 0) {
                std::int64_t got =
                    fStream->ReadData(buffer.data(), std::min<std::int64_t>(remaining, std::int64_t(buffer.size())));
                if (got <= 0)
                    break;
                if (file.AppendFile(buffer.data(), got) < got)
                    throw kIOErr;
                remaining -= got;
            }
        }
    } catch (...) {
        try {
            file.CloseFile();
        } catch (...) {
            // The write error is the one thrown on below; closing adds nothing to it.
        }
        // The inner handler has ended by now, so this rethrows the first error, not one from
        // closing.
        throw;
    }
    file.CloseFile();
}

// The casts find out what kind of stream was adopted; one that is neither kind leaves both typed
// pointers null, and CheckStreamSize then never replaces it. A null stream leaves the buffer
// empty.
void TDynamicBuffer::SetStream(TStream* stream, bool owns)
{
    ResetBuffer();
    fStream = stream;
    fOwnsStream = owns;
    fMemStream = dynamic_cast<THandleStream*>(stream);
    fTempFile = dynamic_cast<TTemporaryFileStream*>(stream);
}

void TDynamicBuffer::SetBuffer(const void* bytes, std::int64_t count)
{
    ResetBuffer();
    ConcatenateBuffer(bytes, count);
}

void TDynamicBuffer::SetBuffer(TStream* stream, std::int64_t count)
{
    if (stream && stream == fStream) {
        // Our own stream: keep a copy of the wanted bytes before resetting.
        TDynamicBuffer copy;
        copy.ConcatenateBuffer(stream, count);
        TakeContentOf(copy);
        return;
    }
    ResetBuffer();
    ConcatenateBuffer(stream, count);
}

void TDynamicBuffer::SetBuffer(const TDynamicBuffer& buffer)
{
    if (&buffer == this)
        return;
    ResetBuffer();
    ConcatenateBuffer(buffer);
}

void TDynamicBuffer::ConcatenateBuffer(const void* bytes, std::int64_t count)
{
    if (!bytes || count < 0)
        return;
    CheckStreamSize(count);
    fStream->SetMarker(0, streamFrom_End);
    // written carries the wanted count in and the count done out; an error is thrown only when
    // bytes are missing.
    std::int64_t written = count;
    OSErr err = fStream->PutBytes(bytes, written);
    if (err != kNoErr && written < count)
        throw err;
}

void TDynamicBuffer::ConcatenateBuffer(const TDynamicBuffer& buffer)
{
    if (!buffer.fStream)
        return;
    if (&buffer == this) {
        TDynamicBuffer copy(buffer);
        ConcatenateBuffer(copy);
        return;
    }
    ConcatenateBuffer(buffer.fStream, -1);
}

void TDynamicBuffer::ConcatenateBuffer(TStream* source, std::int64_t count)
{
    if (!source)
        return;
    // Resolving a negative count here gives the self-copy and CheckStreamSize below a real size to
    // work with. It also moves the source's marker to its start.
    if (count < 0) {
        source->SetMarker(0, streamFrom_Start);
        count = source->GetLength();
    }
    if (source == fStream) {
        // Appending part of ourselves: the stream may be replaced on the
        // way, so copy the bytes out first.
        TDynamicBuffer copy;
        copy.ConcatenateBuffer(source, count);
        if (copy.fStream)
            ConcatenateBuffer(copy.fStream, -1);
        return;
    }
    // This may swap fStream from memory to file, so the branch is chosen only afterwards.
    CheckStreamSize(count);
    if (fMemStream) {
        // Straight into the block, after the old end.
        std::int64_t oldLength = fMemStream->GetLength();
        // The block is grown first and cut back to what arrived: 10 old bytes and a count of 50
        // make 60, and a read of 20 leaves 30. A negative read result counts as 0 and restores the
        // old length.
        fMemStream->SetLength(oldLength + count);
        std::int64_t got = count > 0 ? source->ReadData(fMemStream->GetDataHandle()->Data() + oldLength, count) : 0;
        if (got < count)
            fMemStream->SetLength(oldLength + std::max<std::int64_t>(got, 0));
        fMemStream->SetMarker(0, streamFrom_End);
        return;
    }
    std::vector<char> buffer = CopyBlock(count);
    fStream->SetMarker(0, streamFrom_End);
    std::int64_t remaining = count;
    while (remaining > 0) {
        std::int64_t got = source->ReadData(buffer.data(), std::min<std::int64_t>(remaining, std::int64_t(buffer.size())));
        if (got <= 0)
            break;
        std::int64_t written = got;
        OSErr err = fStream->PutBytes(buffer.data(), written);
        if (err != kNoErr && written < got)
            throw err;
        remaining -= got;
    }
}

void TDynamicBuffer::AppendRange(TStream& source, std::int64_t offset, std::int64_t count)
{
    // A negative count would mean the whole source to ConcatenateBuffer, so it stops here.
    if (count <= 0)
        return;
    source.SetMarker(offset, streamFrom_Start);
    ConcatenateBuffer(&source, count);
}

void TDynamicBuffer::TakeContentOf(TDynamicBuffer& rebuilt)
{
    // The stream leaves rebuilt before SetStream drops the old one, so the new stream has one
    // owner throughout.
    TStream* stream = rebuilt.ReleaseStream();
    SetStream(stream, true);
}

void TDynamicBuffer::PrependBuffer(const void* bytes, std::int64_t count)
{
    if (!bytes || count <= 0)
        return;
    TDynamicBuffer rebuilt;
    rebuilt.ConcatenateBuffer(bytes, count);
    if (fStream)
        rebuilt.AppendRange(*fStream, 0, fStream->GetLength());
    TakeContentOf(rebuilt);
}

void TDynamicBuffer::InsertBuffer(const void* bytes, std::int64_t position, std::int64_t count)
{
    if (!bytes || count <= 0)
        return;
    std::int64_t length = ContentLength();
    if (!fStream || position >= length) {
        ConcatenateBuffer(bytes, count);
        return;
    }
    position = std::max<std::int64_t>(position, 0);
    TDynamicBuffer rebuilt;
    // Inserting "XY" at 2 in "abcdef" appends "ab", then "XY", then "cdef", which is 6 - 2 = 4
    // bytes from offset 2.
    rebuilt.AppendRange(*fStream, 0, position);
    rebuilt.ConcatenateBuffer(bytes, count);
    rebuilt.AppendRange(*fStream, position, length - position);
    TakeContentOf(rebuilt);
}

void TDynamicBuffer::RemoveFromBuffer(std::int64_t position, std::int64_t count)
{
    std::int64_t length = ContentLength();
    if (!fStream || position < 0 || position >= length || count <= 0)
        return;
    count = std::min(count, length - position);
    // In memory the tail slides down over the gap: removing 3 bytes at 2 from 10 moves 10 - 2 - 3
    // = 5 bytes from offset 5 to 2 and sets the length to 7. The ranges can overlap, hence
    // memmove. Position 0, or a stream not in memory, takes the rebuilding path.
    if (fMemStream && position > 0) {
        char* data = fMemStream->GetDataHandle()->Data();
        std::memmove(data + position, data + position + count, std::size_t(length - position - count));
        fMemStream->SetLength(length - count);
        return;
    }
    TDynamicBuffer rebuilt;
    rebuilt.AppendRange(*fStream, 0, position);
    rebuilt.AppendRange(*fStream, position + count, length - position - count);
    if (!rebuilt.fStream)
        rebuilt.CheckStreamSize(0);  // everything went: an empty stream
    TakeContentOf(rebuilt);
}

void TDynamicBuffer::ChangeCase(bool upper)
{
    // Only A to Z and a to z change, whatever the locale, so bytes of multi-byte UTF-8 characters
    // stay as they are.
    auto convert = [upper](char* bytes, std::int64_t count) {
        for (std::int64_t i = 0; i < count; ++i) {
            char c = bytes[i];
            if (upper && c >= 'a' && c <= 'z')
                bytes[i] = char(c - 'a' + 'A');
            else if (!upper && c >= 'A' && c <= 'Z')
                bytes[i] = char(c - 'A' + 'a');
        }
    };
    std::int64_t length = ContentLength();
    if (length <= 0)
        return;
    if (fMemStream) {
        convert(fMemStream->GetDataHandle()->Data(), length);
        return;
    }
    std::vector<char> buffer = CopyBlock(length);
    for (std::int64_t offset = 0; offset < length;) {
        fStream->SetMarker(offset, streamFrom_Start);
        std::int64_t got = fStream->ReadData(buffer.data(), std::min<std::int64_t>(length - offset, std::int64_t(buffer.size())));
        if (got <= 0)
            break;
        convert(buffer.data(), got);
        // Reading moved the marker past the block, so it goes back to write the converted bytes
        // over the same place.
        fStream->SetMarker(offset, streamFrom_Start);
        std::int64_t written = got;
        if (OSErr err = fStream->PutBytes(buffer.data(), written); err != kNoErr)
            throw err;
        offset += got;
    }
}

void TDynamicBuffer::LowerBuffer()
{
    ChangeCase(false);
}

void TDynamicBuffer::UpperBuffer()
{
    ChangeCase(true);
}

}  // namespace varn
