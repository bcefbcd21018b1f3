// The buffered file a header list reads and writes: the header file itself
// or the new file a compaction writes.  Records are appended at the end,
// rewritten in place at their offsets and read in chunks; Flush pushes the
// buffered bytes to the file and, when asked, to the disk.
#pragma once

#include "foundation/VarnTypes.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

namespace varn {

class THeaderFileStream {
public:
    THeaderFileStream();
    ~THeaderFileStream();
    THeaderFileStream(const THeaderFileStream&) = delete;
    THeaderFileStream& operator=(const THeaderFileStream&) = delete;

    // Opens the file with an fopen mode ("r+", "w+"); 0 or the file-system
    // code of the failure.  An open stream is closed first.
    OSErr Open(const std::filesystem::path& path, const char* mode);
    // Closes the file, ignoring errors.
    void Close();
    // Closes a file whose bytes no longer matter, since a new file was
    // renamed over its name: the bytes still gathered are dropped, and a
    // large file is closed on a thread of its own, since letting go of
    // the pages a file of hundreds of megabytes holds in memory takes a
    // good part of a second.  The stream can be opened again at once; its
    // destructor waits for that closing.
    void CloseReplaced();
    bool IsOpen() const { return fFile != nullptr; }
    const std::filesystem::path& Path() const { return fPath; }

    // Positions the stream; false when that fails.
    bool Seek(std::int64_t offset);
    bool SeekToEnd();
    std::int64_t Tell() const;

    // Writes every byte at the position; throws kWriteErr when that fails.
    // Written bytes are handed to the disk early, a few megabytes at a
    // time (see StartWriteBack).
    void Write(const void* bytes, std::size_t count);
    void Write(std::string_view text) { Write(text.data(), text.size()); }
    // From now until the next Seek, Read, Flush, Length or Close, the
    // appended bytes go to the file on a thread of their own, a large
    // buffer at a time, while the caller goes on appending: a compaction
    // formats its next records while the earlier ones are written.  The
    // bytes and their order are those of the plain appends; a failed
    // write fails a later Write or the Flush.  A long run of appends (a
    // big header download) switches to this by itself after
    // kWriteBehindAfterBytes.
    void WriteBehind();
    // Reads up to count bytes at the position; answers the bytes read.
    std::size_t Read(void* buffer, std::size_t count);

    // Writes the buffered bytes to the file and, with sync, the file to the
    // disk; 0 or the failure's code.
    OSErr Flush(bool sync);
    // The file's length (buffered bytes included); 0 when not open.
    std::int64_t Length();

    // Written bytes after which the disk is asked to start writing them.
    static constexpr std::int64_t kWriteBackBytes = 1 << 20;
    // Appended bytes gathered before they go to the file in one write.
    static constexpr std::size_t kAppendBufferBytes = 256 << 10;
    // Appended bytes handed to the writing thread at a time (with two
    // waiting and one being filled, the memory of a run stays below a
    // megabyte).
    static constexpr std::size_t kWriteBehindBytes = 256 << 10;
    // Bytes appended in one run after which the rest of the run is
    // written behind.
    static constexpr std::int64_t kWriteBehindAfterBytes = std::int64_t(8) << 20;
    // A replaced file at least this long is closed on a thread of its own.
    static constexpr std::int64_t kCloseAsideBytes = std::int64_t(16) << 20;

private:
    // Starts the disk writing the file's changed pages, without waiting for
    // it: a list that writes tens of megabytes (a large NZB set, a big
    // header download, a compaction) then finds most of them on the disk
    // when it synchronises the file, instead of waiting for all of them
    // there.  Durability is unchanged: only Flush(true) counts.
    void StartWriteBack();
    // Hands the gathered appended bytes to the file; false (and the stream
    // marked failed until the next Flush) when that fails.
    bool WritePending();
    // Hands the gathered bytes to the writing thread.
    void HandOff();
    // Adds bytes to the gathered ones; fullSize is what the buffer holds
    // when it is full.
    void Gather(const void* bytes, std::size_t count, std::size_t fullSize);
    // Buffers up to this size grow by doubling.
    static constexpr std::size_t kSmallGatherBytes = 16 << 10;
    // Room past a full write-behind buffer for the record that fills it.
    static constexpr std::size_t kGatherHeadroomBytes = 64 << 10;
    // Waits until the writing thread has written everything handed to it
    // and ends it; false when one of its writes failed.
    bool EndWriteBehind();
    struct Behind;
    struct Closer;

    std::FILE* fFile = nullptr;
    std::filesystem::path fPath;
    // The position is the end of the file: set by SeekToEnd, kept by
    // writes there, cleared by anything else that moves it.
    bool fAtEnd = false;
    // While at the end: the end's offset, appended bytes included.
    std::int64_t fEnd = 0;
    std::vector<char> fPending;
    // A write of gathered bytes failed since the last Flush.
    bool fFailed = false;
    // Bytes written since the last write-back started.
    std::int64_t fWritten = 0;
    // Bytes appended since the position last came to the end.
    std::int64_t fAppendRun = 0;
    // The writing thread while appends are written behind.
    std::unique_ptr<Behind> fBehind;
    // The closing of the last replaced file.
    std::unique_ptr<Closer> fCloser;
};

}  // namespace varn
