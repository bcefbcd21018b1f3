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
#include <string_view>
#include <vector>

namespace varn {

class THeaderFileStream {
public:
    THeaderFileStream() = default;
    ~THeaderFileStream();
    THeaderFileStream(const THeaderFileStream&) = delete;
    THeaderFileStream& operator=(const THeaderFileStream&) = delete;

    // Opens the file with an fopen mode ("r+", "w+"); 0 or the file-system
    // code of the failure.  An open stream is closed first.
    OSErr Open(const std::filesystem::path& path, const char* mode);
    // Closes the file, ignoring errors.
    void Close();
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
};

}  // namespace varn
